// VFileKind and VFileKindManager: types of documents and the process-wide registry that hands them out.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <map>
#include <vector>

namespace corv {

/// A type of document: an identifier, a description, its file-name extensions (without the dot), its classic
/// four-character OS types and the identifiers of the kinds it conforms to. Public kinds come from the
/// platform's type declarations, private ones are registered by the application. Immutable; reference-counted.
class VFileKind : public VObject, public IRefCountable {
public:
    VFileKind(const VString& identifier, const std::vector<VString>& osKinds, const VString& description,
              const std::vector<VString>& extensions, const std::vector<VString>& parentIDs, bool isPublic);
    ~VFileKind() override;
    VFileKind(const VFileKind&) = delete;
    VFileKind& operator=(const VFileKind&) = delete;

    /// A new kind (count 1, the caller's).
    static VFileKind* Create(const VString& identifier, const std::vector<VString>& osKinds, const VString& description,
                             const std::vector<VString>& extensions, const std::vector<VString>& parentIDs,
                             bool isPublic);

    const VString& GetIdentifier() const { return fIdentifier; }
    const VString& GetDescription() const { return fDescription; }
    bool IsPublic() const { return fIsPublic; }

    /// One of the extensions equals it, ignoring case.
    bool MatchExtension(const VString& extension) const;
    /// One of the OS types equals it exactly.
    bool MatchOsKind(const VString& osKind) const;
    /// The first extension or OS type, or an empty text; true when there was one.
    bool GetPreferredExtension(VString& outExtension) const;
    bool GetPreferredOsKind(VString& outOsKind) const;
    /// Replaces the vector's content by the parent identifiers; true when there is at least one.
    bool GetParentIDs(std::vector<VString>& outParentIDs) const;

    /// This kind's identifier conforms to the other's.
    bool ConformsTo(const VFileKind& other) const;
    /// The same with the registered kind of the identifier; false when there is none.
    bool ConformsTo(const VString& identifier) const;

private:
    VString fDescription;
    VString fIdentifier;
    std::vector<VString> fOsKinds;
    std::vector<VString> fExtensions;
    std::vector<VString> fParentIDs;
    bool fIsPublic;
};

/// The process-wide registry of file kinds by identifier (in case-insensitive linguistic order). Kinds of the
/// platform's types are made on first demand and registered, so each is declared once per process. It has no
/// lock: it is used from one task at a time.
class VFileKindManager : public VObject, public IRefCountable {
public:
    /// The single instance between Init and DeInit.
    static VFileKindManager* sManager;

    /// Creates the single instance; true.
    static bool Init();
    /// Clears sManager and releases the instance, which releases every kind; nothing when there is none.
    static void DeInit();

    VFileKindManager();
    ~VFileKindManager() override;
    VFileKindManager(const VFileKindManager&) = delete;
    VFileKindManager& operator=(const VFileKindManager&) = delete;

    /// The registered kind (retained for the caller); else a kind of the platform's type, registered under
    /// the identifier asked for; null when the platform does not know it.
    VFileKind* RetainFileKind(const VString& identifier);
    /// Registers a private kind, replacing a kind registered under the identifier before.
    void RegisterPrivateFileKind(const VString& identifier, const VString& description,
                                 const std::vector<VString>& extensions, const std::vector<VString>& parentIDs);
    void RegisterPrivateFileKind(const VString& identifier, const std::vector<VString>& osKinds,
                                 const VString& description, const std::vector<VString>& extensions,
                                 const std::vector<VString>& parentIDs);
    /// The first registered kind, in identifier order, that lists the extension, retained; else a kind of the
    /// platform's type for it, registered unless its identifier is registered already; null when none.
    VFileKind* RetainFirstFileKindMatchingWithExtension(const VString& extension);
    /// The first registered kind that lists the OS type, retained; else a kind of the platform's type for
    /// it, not registered; null when none.
    VFileKind* RetainFirstFileKindMatchingWithOsKind(const VString& osKind);

    /// Replaces the localized string 0 ("All") or 1 ("All readable documents") by a non-empty text.
    void RegisterLocalizedString(int32_t index, const VString& text);
    /// The localized string 0 or 1; other indexes leave the output unchanged.
    void GetLocalizedString(int32_t index, VString& outText) const;

private:
    struct IdentifierOrder {
        bool operator()(const VString& a, const VString& b) const;
    };

    std::map<VString, VFileKind*, IdentifierOrder> fKinds;
    VString fLocalizedStrings[2];
};

} // namespace corv
