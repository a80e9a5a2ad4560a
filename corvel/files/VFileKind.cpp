// VFileKind and VFileKindManager: types of documents and the process-wide registry that hands them out.
#include "corvel/files/VFileKind.h"

#include "corvel/files/mac/XMacCarbonFile.h"

namespace corv {

// Describes document types and keeps them in a process-wide map from identifier to kind. A kind
// holds data fixed at construction and answers matching questions from it, while conformance is
// passed on to the platform layer. The manager lives between Init and DeInit; its lookups search
// the map first and then ask XMacCarbonFile for a platform kind. The map owns one reference to
// each kind it stores, and a kind returned by a Retain method carries a further reference that the
// caller must release.
VFileKind::VFileKind(const VString& identifier, const std::vector<VString>& osKinds, const VString& description,
                     const std::vector<VString>& extensions, const std::vector<VString>& parentIDs, bool isPublic)
    : fDescription(description), fIdentifier(identifier), fOsKinds(osKinds), fExtensions(extensions),
      fParentIDs(parentIDs), fIsPublic(isPublic) {}

VFileKind::~VFileKind() = default;

VFileKind* VFileKind::Create(const VString& identifier, const std::vector<VString>& osKinds, const VString& description,
                             const std::vector<VString>& extensions, const std::vector<VString>& parentIDs,
                             bool isPublic) {
    return new VFileKind(identifier, osKinds, description, extensions, parentIDs, isPublic);
}

bool VFileKind::MatchExtension(const VString& extension) const {
    for (const VString& candidate : fExtensions) {
        if (candidate.EqualToString(extension, false))
            return true;
    }
    return false;
}

bool VFileKind::MatchOsKind(const VString& osKind) const {
    for (const VString& candidate : fOsKinds) {
        if (candidate.EqualToStringRaw(osKind))
            return true;
    }
    return false;
}

// The order of the list given at construction matters, since its front entry is the preferred one.
bool VFileKind::GetPreferredExtension(VString& outExtension) const {
    if (fExtensions.empty()) {
        outExtension.Clear();
        return false;
    }
    outExtension.FromString(fExtensions.front());
    return true;
}

bool VFileKind::GetPreferredOsKind(VString& outOsKind) const {
    if (fOsKinds.empty()) {
        outOsKind.Clear();
        return false;
    }
    outOsKind.FromString(fOsKinds.front());
    return true;
}

bool VFileKind::GetParentIDs(std::vector<VString>& outParentIDs) const {
    outParentIDs = fParentIDs;
    return !outParentIDs.empty();
}

bool VFileKind::ConformsTo(const VFileKind& other) const { return XMacCarbonFile::IsFileKindConformsTo(*this, other); }

bool VFileKind::ConformsTo(const VString& identifier) const {
    if (VFileKindManager::sManager == nullptr)
        return false;
    VRefPtr<VFileKind> other;
    // RetainFileKind hands over a reference, which Adopt takes without adding another, so it is
    // dropped when `other` leaves scope. The lookup may also create and register a platform kind
    // as a side effect.
    other.Adopt(VFileKindManager::sManager->RetainFileKind(identifier));
    return other && ConformsTo(*other);
}

// ---- VFileKindManager

VFileKindManager* VFileKindManager::sManager = nullptr;

// Identifiers that differ in case alone compare as equal, so they share one map entry:
// "Public.Text" finds "public.text".
bool VFileKindManager::IdentifierOrder::operator()(const VString& a, const VString& b) const {
    return a.CompareToString(b, false) == CR_SMALLER;
}

bool VFileKindManager::Init() {
    if (sManager == nullptr)
        sManager = new VFileKindManager;
    return true;
}

void VFileKindManager::DeInit() {
    VFileKindManager* manager = sManager;
    // Cleared before the release, so that code run during the destruction finds no manager;
    // ConformsTo with an identifier then answers false.
    sManager = nullptr;
    if (manager != nullptr)
        manager->Release();
}

VFileKindManager::VFileKindManager() : fLocalizedStrings{VString(L"All"), VString(L"All readable documents")} {}

VFileKindManager::~VFileKindManager() {
    for (auto& entry : fKinds)
        entry.second->Release();
}

VFileKind* VFileKindManager::RetainFileKind(const VString& identifier) {
    auto entry = fKinds.find(identifier);
    if (entry != fKinds.end()) {
        entry->second->Retain();
        return entry->second;
    }
    VFileKind* kind = XMacCarbonFile::CreatePublicFileKind(identifier);
    if (kind != nullptr) {
        // The reference from creation goes to the caller, and this extra one belongs to the map. A
        // null result is not remembered, so the platform is asked again next time.
        kind->Retain();
        fKinds.emplace(identifier, kind);
    }
    return kind;
}

void VFileKindManager::RegisterPrivateFileKind(const VString& identifier, const VString& description,
                                               const std::vector<VString>& extensions,
                                               const std::vector<VString>& parentIDs) {
    RegisterPrivateFileKind(identifier, std::vector<VString>(), description, extensions, parentIDs);
}

void VFileKindManager::RegisterPrivateFileKind(const VString& identifier, const std::vector<VString>& osKinds,
                                               const VString& description, const std::vector<VString>& extensions,
                                               const std::vector<VString>& parentIDs) {
    VFileKind* kind = VFileKind::Create(identifier, osKinds, description, extensions, parentIDs, false);
    auto [entry, added] = fKinds.emplace(identifier, kind);
    // emplace does not overwrite. On a duplicate the map's reference to the old kind is dropped
    // and the new kind takes its place under the key as first spelled; holders of the old kind
    // keep it through their own references.
    if (!added) {
        entry->second->Release();
        entry->second = kind;
    }
}

VFileKind* VFileKindManager::RetainFirstFileKindMatchingWithExtension(const VString& extension) {
    for (auto& entry : fKinds) {
        if (entry.second->MatchExtension(extension)) {
            entry.second->Retain();
            return entry.second;
        }
    }
    VFileKind* kind = XMacCarbonFile::CreatePublicFileKindFromExtension(extension);
    // A kind already registered under this identifier keeps its place, and the caller gets the new
    // kind unshared with the map. Testing before Retain avoids a reference that emplace would not
    // store.
    if (kind != nullptr && fKinds.find(kind->GetIdentifier()) == fKinds.end()) {
        kind->Retain();
        fKinds.emplace(kind->GetIdentifier(), kind);
    }
    return kind;
}

VFileKind* VFileKindManager::RetainFirstFileKindMatchingWithOsKind(const VString& osKind) {
    for (auto& entry : fKinds) {
        if (entry.second->MatchOsKind(osKind)) {
            entry.second->Retain();
            return entry.second;
        }
    }
    // Nothing is stored, so a later call for the same OS type asks the platform again.
    return XMacCarbonFile::CreatePublicFileKindFromOsKind(osKind);
}

void VFileKindManager::RegisterLocalizedString(int32_t index, const VString& text) {
    // The index test keeps the access inside the two-element array, and an empty text leaves the
    // present string in force.
    if ((index == 0 || index == 1) && !text.IsEmpty())
        fLocalizedStrings[index].FromString(text);
}

void VFileKindManager::GetLocalizedString(int32_t index, VString& outText) const {
    if (index == 0 || index == 1)
        outText.FromString(fLocalizedStrings[index]);
}

} // namespace corv
