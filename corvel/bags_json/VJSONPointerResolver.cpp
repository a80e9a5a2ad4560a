// JSON pointers and "$ref" references.
#include "corvel/bags_json/VJSONPointerResolver.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/files/VFile.h"
#include "corvel/files/VFilePath.h"
#include "corvel/files/VFileSystem.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/VURL.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace corv {

const VStr<4> VJSONPointerResolver::sRefPropertyName(L"$ref");

namespace {

/// The options of the reader of referred documents: undefined on failure, strict, ISO dates.
constexpr uint32_t kDocumentReadOptions = 0x83;

/// True when the text begins with the ASCII `prefix`, ignoring the case of letters.
bool BeginsWithASCII(const VString& text, const char* prefix) {
    // The prefix must be given in lower case, because only the letters of the text are folded
    // below: "HTTP:" matches the prefix "http:", but a prefix "Http:" would match nothing.
    const size_t length = std::strlen(prefix);
    if (size_t(text.GetLength()) < length)
        return false;
    const UniChar* units = text.GetCPointer();
    for (size_t i = 0; i < length; ++i) {
        UniChar c = units[i];
        if (c >= u'A' && c <= u'Z')
            c = UniChar(c - u'A' + u'a');
        if (c != UniChar(prefix[i]))
            return false;
    }
    return true;
}

/// A document part that names a web or file address: never looked for, never fetched.
bool IsAddress(const VString& document) {
    return BeginsWithASCII(document, "http:") || BeginsWithASCII(document, "https:") ||
           BeginsWithASCII(document, "file:");
}

// Takes a reference and hands the pointer on, so that a member or out parameter can be set and
// owned in one expression; null passes through.
template <class T> T* Retained(T* object) {
    if (object != nullptr)
        object->Retain();
    return object;
}

// Gives up the owned reference and leaves null behind, so a second call on the same pointer does
// nothing.
template <class T> void ReleaseAndClear(T*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

/// A name of a file system that no registry holds: the root of a resolver's relative documents.
const VStr<14> kConfinementName(L"JSONReferences");

} // namespace

// ---------------------------------------------------------------------------------------------------------
// File cache

VJSONFileCache::VJSONFileCache() = default;

VJSONFileCache::~VJSONFileCache() = default;

// Builds the one key form that lookup, storing and removal share; an entry is found again only by
// a path with the same POSIX text.
void VJSONFileCache::_Key(const VFilePath& path, VString& out) { path.GetPosixPath(out); }

// Undefined doubles as "not cached", which is why _LoadDocument refuses to store a document whose
// value is undefined.
VJSONValue VJSONFileCache::GetValue(const VFilePath& path) const {
    VString key;
    _Key(path, key);
    const auto found = fEntries.find(key);
    return found != fEntries.end() ? found->second.fValue : VJSONValue(JSON_undefined);
}

void VJSONFileCache::SetValue(const VFilePath& path, const VJSONValue& value) {
    if (value.IsUndefined()) {
        VString key;
        _Key(path, key);
        const auto found = fEntries.find(key);
        if (found != fEntries.end()) {
            // The entry's bytes must be taken off before the erase, since the iterator is invalid
            // afterwards and the total would stay too high.
            fTotalBytes -= found->second.fBytes;
            fEntries.erase(found);
        }
        return;
    }
    // A value stored this way counts as 0 bytes: it uses up one of the kMaxDocuments places but
    // nothing of kMaxTotalBytes. A refusal by SetDocument is not reported to the caller.
    SetDocument(path, value, 0);
}

// Judges the document as a new entry, so with kMaxDocuments entries it answers false even for a
// path already cached, where SetDocument would still replace. The per-document limit is tested
// before the sum, which keeps the addition far from overflow.
bool VJSONFileCache::HasRoomFor(int64_t bytes) const {
    return bytes >= 0 && bytes <= kMaxDocumentBytes && fEntries.size() < kMaxDocuments &&
           fTotalBytes + bytes <= kMaxTotalBytes;
}

bool VJSONFileCache::SetDocument(const VFilePath& path, const VJSONValue& value, int64_t bytes) {
    VString key;
    _Key(path, key);
    auto found = fEntries.find(key);
    // The former size of the same path is credited before the total is checked. With 60 MiB
    // stored, replacing a 10 MiB document by one of 12 MiB gives 60 - 10 + 12 = 62 and fits in 64,
    // while adding 12 MiB as a new path would give 72 and be refused.
    const int64_t replaced = found != fEntries.end() ? found->second.fBytes : 0;
    if (bytes < 0 || bytes > kMaxDocumentBytes || fTotalBytes - replaced + bytes > kMaxTotalBytes ||
        (found == fEntries.end() && fEntries.size() >= kMaxDocuments))
        return false;
    // The insertion is the step that may run out of memory, so it comes before the value, the size
    // and the total are touched; a failure leaves the accounting as it was.
    try {
        if (found == fEntries.end())
            found = fEntries.emplace(key, Entry{VJSONValue(), 0}).first;
    } catch (const std::bad_alloc&) {
        return false;
    }
    found->second.fValue = value;
    found->second.fBytes = bytes;
    fTotalBytes += bytes - replaced;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Resolver

VJSONPointerResolver::VJSONPointerResolver(const VJSONValue& root, VFolder* folder, VFileSystemNamespace* fileSystems,
                                           VJSONFileCache* cache)
    : VJSONPointerResolver(root, folder, fileSystems, cache, nullptr) {
    // The delegated constructor has set fConfinement to null, and a root is made here from the
    // given folder. If there is no folder or the allocation fails it stays null, and _LoadDocument
    // then looks for no relative document.
    if (fFolder != nullptr)
        fConfinement = new (std::nothrow) VFileSystem(kConfinementName, fFolder->GetPath(), 0, 0, 0);
}

VJSONPointerResolver::VJSONPointerResolver(const VJSONValue& root, VFolder* folder, VFileSystemNamespace* fileSystems,
                                           VJSONFileCache* cache, VFileSystem* confinement)
    : fRoot(root), fFolder(Retained(folder)), fFileSystems(Retained(fileSystems)),
      fCache(cache != nullptr ? Retained(cache) : new (std::nothrow) VJSONFileCache()),
      fConfinement(Retained(confinement)) {}

VJSONPointerResolver::~VJSONPointerResolver() {
    // Each member holds one reference of its own, taken or created in the constructors or, for
    // fErrors, when the list was first needed. The list may be shared with resolvers of referred
    // documents, so it can outlive this one.
    ReleaseAndClear(fFolder);
    ReleaseAndClear(fFileSystems);
    ReleaseAndClear(fCache);
    ReleaseAndClear(fConfinement);
    ReleaseAndClear(fErrors);
}

bool VJSONPointerResolver::ResolveOnePointer(const VJSONValue& referenceObject, bool follow, VJSONValue& out) {
    StErrorContextInstaller quiet(false, true);
    out = referenceObject;
    // A fresh context per call means that nothing counts as visited from earlier calls. fPatch
    // stays false, which is what drops the sibling properties, and the null out parameters mean
    // that no resolver is made for the referred document.
    Context context;
    context.fFollow = follow;
    return _Resolve(context, out, nullptr, nullptr, nullptr);
}

void VJSONPointerResolver::ResolveRecursively(VJSONValue& ioValue, bool patch) {
    StErrorContextInstaller quiet(false, true);
    Context context;
    context.fPatch = patch;
    context.fFollow = true;
    _ResolveRecursively(context, ioValue);
    // Referred values are walked here in rounds instead of inside the walk that found them, each
    // by the resolver of its own document, so that relative references in it start from that
    // document's folder.
    while (!context.fPending.empty()) {
        std::vector<std::pair<VJSONPointerResolver*, VJSONValue>> pending;
        // Walking an entry can append to fPending and reallocate it, so the round is moved to a
        // local vector first; new entries wait for the next round.
        pending.swap(context.fPending);
        for (auto& entry : pending) {
            entry.first->_ResolveRecursively(context, entry.second);
            // Drops the reference that _Resolve created and fPending carried.
            entry.first->Release();
        }
    }
    // The list may exist and still be empty, because _Resolve creates it ahead of time to share
    // it; hence the test of the count. An error caught by the context but recorded nowhere gets an
    // entry this way.
    if (quiet.GetLastError() != VE_OK && (fErrors == nullptr || fErrors->GetCount() == 0))
        _ThrowError(quiet.GetLastError());
}

// Also answers false for a value that is no container, so callers treat "nothing to examine" and
// "already examined" alike.
bool VJSONPointerResolver::_Visit(Context& context, const VJSONValue& container) {
    const void* identity = VJSONContainer::ContainerOf(container);
    if (identity == nullptr || !context.fVisited.insert(identity).second)
        return false;
    // Identities are plain addresses. Without this hold a container replaced during the run could
    // be freed and a new one made at the same address, which would then pass for visited.
    context.fHeld.push_back(container);
    return true;
}

// Resolves one reference object by one step. True means that ioValue was replaced, by undefined if
// the reference failed, so the caller must store it. On false, outLookInside tells whether the
// value is a container to walk into, and outInProgress whether it is an object whose reference is
// being followed right now. outResolver receives an owned resolver for the referred document, or
// null.
bool VJSONPointerResolver::_Resolve(Context& context, VJSONValue& ioValue, VJSONPointerResolver** outResolver,
                                    bool* outInProgress, bool* outLookInside) {
    if (outResolver != nullptr)
        *outResolver = nullptr;
    if (outInProgress != nullptr)
        *outInProgress = false;
    if (outLookInside != nullptr)
        *outLookInside = false;
    const VJSONObject* object = ioValue.GetObject();
    if (object == nullptr) {
        if (outLookInside != nullptr)
            *outLookInside = ioValue.IsArray();
        return false;
    }
    // This must be asked before _Visit: an object in progress has been visited already, and _Visit
    // alone could not tell a cycle from an object that was finished earlier.
    const bool inProgress =
        std::find(context.fInProgress.begin(), context.fInProgress.end(), object) != context.fInProgress.end();
    if (outInProgress != nullptr)
        *outInProgress = inProgress;
    if (inProgress || !_Visit(context, ioValue))
        return false;
    const VJSONValue reference = object->GetProperty(sRefPropertyName);
    if (outLookInside != nullptr)
        *outLookInside = true;
    if (!reference.IsString())
        return false;

    VString text;
    // A string value always gives its text.
    (void)reference.GetString(text);
    // ioValue is overwritten below, while _PatchReferred still needs the reference object for its
    // sibling properties and as the key of its chain.
    const VJSONValue original(ioValue);
    // Stays on the stack while the pointer is walked, so that _ResolveOnePart can notice a path
    // leading back through this object.
    context.fInProgress.push_back(object);
    VJSONValue referred;
    VJSONValue documentRoot;
    VFolder* documentFolder = nullptr;
    VFileSystem* confinement = nullptr;
    const bool resolved = _ResolvePointerURI(context, text, referred, documentRoot, &documentFolder, &confinement);
    if (resolved) {
        if (context.fPatch)
            _PatchReferred(context, original, text, referred);
        ioValue = referred;
    } else {
        ioValue.SetUndefined();
    }
    context.fInProgress.pop_back();
    if (resolved && outResolver != nullptr) {
        // The resolver of the referred document records into this resolver's list.
        if (fErrors == nullptr)
            fErrors = new (std::nothrow) VJSONArray();
        VJSONPointerResolver* made =
            new (std::nothrow) VJSONPointerResolver(documentRoot, documentFolder, fFileSystems, fCache, confinement);
        if (made != nullptr)
            made->fErrors = Retained(fErrors);
        *outResolver = made;
    }
    // These are released on failure as well: _LoadDocument fills them before the pointer is
    // walked, so they can be set although the reference did not resolve. The new resolver has
    // retained its own.
    ReleaseAndClear(documentFolder);
    ReleaseAndClear(confinement);
    return true;
}

bool VJSONPointerResolver::_ResolvePointerURI(Context& context, const VString& reference, VJSONValue& outValue,
                                              VJSONValue& outDocumentRoot, VFolder** outDocumentFolder,
                                              VFileSystem** outConfinement) {
    VString document;
    VString pointer;
    const int32_t hash = reference.FindUniChar(u'#');
    // Positions count from 1, and 0 means no "#". For "defs.json#/a/b" hash is 10: the document is
    // the 9 characters from 1, "defs.json", and the pointer the 14 - 10 = 4 characters from 11,
    // "/a/b". For "#/a" the document part is empty. Without "#" the pointer is empty and the whole
    // document is meant.
    if (hash > 0) {
        reference.GetSubString(1, hash - 1, document);
        reference.GetSubString(hash + 1, reference.GetLength() - hash, pointer);
    } else {
        document.FromString(reference);
    }
    // Decoding follows the split, so an encoded "%23" in a file name becomes "#" without ending
    // the document part.
    VURL::Decode(document);
    VURL::Decode(pointer);
    // Spaces are trimmed from the document part alone; in the pointer they may belong to a
    // property name.
    document.TrimeSpaces();
    if (!_LoadDocument(context, reference, document, outDocumentRoot, outDocumentFolder, outConfinement)) {
        // An address gets this entry in addition to the "not found" one that _LoadDocument has
        // just recorded.
        if (IsAddress(document))
            _ThrowError(VE_JSON_POINTER_UNSUPPORTED, "pointerURI", &reference);
        outDocumentRoot.SetUndefined();
        return false;
    }
    // Following references inside the pointer comes back into this method, so the outer text is
    // put back afterwards; later errors of the outer pointer then name the right reference.
    const VString saved(context.fCurrentReference);
    context.fCurrentReference.FromString(reference);
    // Walks on a separate value: outDocumentRoot must remain the root, since it becomes the root
    // of the referred document's resolver.
    VJSONValue value(outDocumentRoot);
    const bool resolved = _ResolvePointerString(context, value, pointer);
    context.fCurrentReference.FromString(saved);
    if (resolved)
        outValue = value;
    return resolved;
}

bool VJSONPointerResolver::_LoadDocument(Context& /*context*/, const VString& reference, const VString& document,
                                         VJSONValue& outRoot, VFolder** outFolder, VFileSystem** outConfinement) {
    *outFolder = nullptr;
    *outConfinement = nullptr;
    // An empty document part stays within this document, so root, folder and confinement are
    // passed on unchanged.
    if (document.IsEmpty()) {
        outRoot = fRoot;
        *outFolder = Retained(fFolder);
        *outConfinement = Retained(fConfinement);
        return true;
    }
    VRefPtr<VFile> file;
    VFileSystem* confinement = nullptr;
    if (IsAddress(document)) {
        // A web or file address is no document of this resolver: nothing is looked for.
    } else if (document.GetUniChar(1) == u'/') {
        VFile* found = nullptr;
        if (fFileSystems != nullptr && fFileSystems->ParsePathWithFileSystem(document, &found, nullptr, 3) &&
            found != nullptr) {
            file.Adopt(found);
            // Borrowed from the file, which `file` keeps alive; the reference for the caller is
            // taken at the end, on success.
            confinement = found->GetFileSystem();
        } else if (found != nullptr) {
            // The parse can fail and still have handed out a file, which has to be released here
            // because `file` did not adopt it.
            found->Release();
        }
    } else if (fFolder != nullptr && fConfinement != nullptr) {
        VFile* candidate = new (std::nothrow) VFile(*fFolder, document, FPS_POSIX);
        if (candidate != nullptr) {
            file.Adopt(candidate);
            // Relative paths stay inside the confinement, ".." steps and symbolic links resolved.
            if (fConfinement->IsAuthorized(candidate->GetPath()))
                confinement = fConfinement;
            else
                file.Adopt(nullptr);
        }
    }
    // Addresses, unknown file systems, paths outside the confinement and failed allocations all
    // arrive here and give the same error, which shows the document text as written after
    // decoding.
    if (file.Get() == nullptr) {
        _ThrowError(VE_JSON_DOCUMENT_NOT_FOUND, "pointerURI", &reference, "referredPath", &document);
        return false;
    }
    VString path;
    file->GetPath().GetPosixPath(path);
    VJSONValue value = fCache != nullptr ? fCache->GetValue(file->GetPath()) : VJSONValue();
    if (value.IsUndefined()) {
        if (!file->Exists()) {
            _ThrowError(VE_JSON_DOCUMENT_NOT_FOUND, "pointerURI", &reference, "referredPath", &path);
            return false;
        }
        StErrorContextInstaller quiet(false, true);
        int64_t size = 0;
        // The order matters: size and room are checked before parsing, so a file over the limits
        // is not parsed, and the document is stored last, once it has a defined value. Without a
        // cache nothing can be loaded. A failure is not remembered, so the next reference to the
        // same file tries again.
        if (file->GetSize(&size) != VE_OK || fCache == nullptr || !fCache->HasRoomFor(size) ||
            VJSONImporter::ParseFile(file.Get(), value, kDocumentReadOptions) != VE_OK || value.IsUndefined() ||
            !fCache->SetDocument(file->GetPath(), value, size)) {
            _ThrowError(VE_JSON_DOCUMENT_INVALID, "pointerURI", &reference, "referredPath", &path);
            return false;
        }
    }
    outRoot = value;
    *outFolder = file->RetainParentFolder(true);
    *outConfinement = Retained(confinement);
    return true;
}

bool VJSONPointerResolver::_ResolvePointerString(Context& context, VJSONValue& ioValue, const VString& pointer) {
    // An empty pointer means the whole value; ioValue is left as it is.
    if (pointer.IsEmpty())
        return true;
    if (pointer.GetUniChar(1) != u'/') {
        _ThrowURIError(context, VE_JSON_POINTER_MALFORMED);
        return false;
    }
    std::vector<VString> parts;
    pointer.GetSubStrings(u'/', parts, true, false);
    // The text before the leading "/" is an empty first part and is skipped: "/a/b" splits into
    // "", "a" and "b". ioValue moves down with each step and is left halfway on failure, so the
    // caller takes it over only on success.
    for (size_t i = 1; i < parts.size(); ++i) {
        if (!_ResolveOnePart(context, ioValue, parts[i]))
            return false;
    }
    return true;
}

bool VJSONPointerResolver::_ResolveOnePart(Context& context, VJSONValue& ioValue, const VString& part) {
    VString name(part);
    // "~1" has to be replaced before "~0". In this order "~01" becomes "~1", the intended name;
    // the other way round it would become "~1" first and then "/".
    name.ExchangeRawString(VString("~1"), VString("/"), 1, INT32_MAX);
    name.ExchangeRawString(VString("~0"), VString("~"), 1, INT32_MAX);
    if (const VJSONArray* array = ioValue.GetArray()) {
        const UniChar* units = name.GetCPointer();
        const int32_t length = name.GetLength();
        if (length == 1 && units[0] == u'-') {
            _ThrowURIError(context, VE_JSON_POINTER_UNSUPPORTED);
            return false;
        }
        // "0" is an index, but "01" and the empty text are malformed.
        bool digits = length > 0 && !(length >= 2 && units[0] == u'0');
        uint64_t index = 0;
        // For "42949672960" the index reaches 4294967296 after ten digits, is then above
        // UINT32_MAX and stops growing, so it still compares as past the end. The remaining
        // characters are checked for being digits all the same.
        for (int32_t i = 0; i < length && digits; ++i) {
            if (units[i] < u'0' || units[i] > u'9')
                digits = false;
            else if (index <= UINT32_MAX) // beyond any array: kept past the end without wrapping
                index = index * 10 + uint64_t(units[i] - u'0');
        }
        if (!digits) {
            _ThrowURIError(context, VE_JSON_POINTER_MALFORMED);
            return false;
        }
        VJSONValue element = index < array->GetCount() ? array->GetAt(uint32_t(index)) : VJSONValue();
        if (element.IsUndefined()) {
            _ThrowURIError(context, VE_JSON_POINTER_NOT_FOUND);
            return false;
        }
        ioValue = element;
        return true;
    }
    if (ioValue.IsObject()) {
        // The object may itself be a reference, whose target then supplies the property. In {"a":
        // {"$ref": "#/a/x"}} the step "x" meets the object of "a" while its own reference is being
        // followed, and this is reported as a cycle.
        if (context.fFollow) {
            bool inProgress = false;
            _Resolve(context, ioValue, nullptr, &inProgress, nullptr);
            if (inProgress) {
                _ThrowURIError(context, VE_JSON_POINTER_CYCLE);
                return false;
            }
        }
        VJSONValue property = ioValue.GetProperty(name);
        if (property.IsUndefined()) {
            _ThrowURIError(context, VE_JSON_POINTER_NOT_FOUND);
            return false;
        }
        ioValue = property;
        return true;
    }
    _ThrowURIError(context, VE_JSON_POINTER_NOT_A_CONTAINER);
    return false;
}

void VJSONPointerResolver::_PatchReferred(Context& context, const VJSONValue& reference, const VString& text,
                                          VJSONValue& ioReferred) {
    // Remembered before patching, which may put a new object into ioReferred; comparing the two
    // pointers shows whether a copy was made.
    const VJSONObject* from = ioReferred.GetObject();
    _PatchPointerValue(reference, ioReferred);
    const VJSONObject* made = ioReferred.GetObject();
    // If the referred value is no object, both pointers are null and the first test returns before
    // `made` is used.
    if (made == from || !made->GetProperty(sRefPropertyName).IsString())
        return;
    // The copy holds the referred object's own reference, which the later passes resolve in the copy: a new
    // object each time, so a chain that comes back to an object it already took from would never end.
    std::vector<const VJSONObject*> chain;
    // When the reference object is itself a patched copy, its chain is continued. Taking from A,
    // then B, then A again finds A in the chain [A, B] and stops there.
    const auto before = context.fPatchChains.find(reference.GetObject());
    if (before != context.fPatchChains.end())
        chain = before->second;
    if (std::find(chain.begin(), chain.end(), from) != chain.end()) {
        _ThrowError(VE_JSON_POINTER_CYCLE, "pointerURI", &text);
        // Marking the copy as visited keeps later walks from resolving its reference once more.
        _Visit(context, ioReferred); // left as it is
        return;
    }
    chain.push_back(from);
    context.fHeld.push_back(ioReferred); // its address stays its own while the chain is kept
    context.fPatchChains[made] = std::move(chain);
}

// Laid over {"a": 1, "b": 2}, the reference {"$ref": "#/d", "b": 9} gives {"a": 1, "b": 9}. The
// result is a new object because the referred one still belongs to its document and may be the
// target of other references. If the target is no object or there are no siblings, ioReferred is
// unchanged.
void VJSONPointerResolver::_PatchPointerValue(const VJSONValue& reference, VJSONValue& ioReferred) const {
    const VJSONObject* referenceObject = reference.GetObject();
    const VJSONObject* referred = ioReferred.GetObject();
    if (referenceObject == nullptr || referred == nullptr)
        return;
    std::vector<std::pair<VString, VJSONValue>> siblings;
    for (VJSONPropertyConstOrderedIterator it(referenceObject, false); it.IsValid(); it.Next()) {
        if (!it.GetName().EqualToStringRaw(sRefPropertyName))
            siblings.emplace_back(it.GetName(), it.GetValue());
    }
    if (siblings.empty())
        return;
    VJSONObject* patched = new (std::nothrow) VJSONObject();
    if (patched == nullptr)
        return;
    // The referred properties go in first so that the siblings, set afterwards, win on equal
    // names. A "$ref" of the referred object is copied along; the reference's own was left out
    // above.
    for (VJSONPropertyConstOrderedIterator it(referred, false); it.IsValid(); it.Next())
        patched->SetProperty(it.GetName(), it.GetValue());
    for (const auto& sibling : siblings)
        patched->SetProperty(sibling.first, sibling.second);
    ioReferred.SetObject(patched);
    // The value holds its own reference by now, so the one from `new` is given up.
    patched->Release();
}

// Returns true only when ioValue itself was replaced and the parent has to store it; changes made
// inside an array or object are made in place and return false.
bool VJSONPointerResolver::_ResolveRecursively(Context& context, VJSONValue& ioValue) {
    if (VJSONArray* array = ioValue.GetArray()) {
        // An array reached again (also inside itself) has been walked already.
        if (!_Visit(context, ioValue))
            return false;
        const uint32_t count = array->GetCount();
        for (uint32_t i = 0; i < count; ++i) {
            VJSONValue element = array->GetAt(i);
            if (_ResolveRecursively(context, element))
                array->SetNth(i + 1, element);
        }
        return false;
    }
    if (!ioValue.IsObject())
        return false;
    VJSONPointerResolver* resolver = nullptr;
    bool lookInside = false;
    if (_Resolve(context, ioValue, &resolver, nullptr, &lookInside)) {
        if (resolver != nullptr) {
            try {
                // The entry takes over the reference to the resolver. If it cannot be queued, the
                // resolver is released and the value is stored without being walked.
                context.fPending.emplace_back(resolver, ioValue);
            } catch (const std::bad_alloc&) {
                resolver->Release();
            }
        }
        return true;
    }
    // The object was examined earlier or is being followed now; stopping here is what ends the
    // walk on cyclic values.
    if (!lookInside)
        return false;
    VJSONObject* object = ioValue.GetObject();
    VJSONPropertyIterator it(object);
    // The replacements are stored once the walk is over, so that a failed reference (undefined) removes its
    // property instead of being passed over.
    std::vector<std::pair<VString, VJSONValue>> replaced;
    // Storing during the walk would change the object under its iterator, so names and values are
    // collected first.
    for (; it.IsValid(); it.Next()) {
        VJSONValue value = it.GetValue();
        if (_ResolveRecursively(context, value))
            replaced.emplace_back(it.GetName(), value);
    }
    for (const auto& entry : replaced)
        object->SetProperty(entry.first, entry.second);
    return false;
}

void VJSONPointerResolver::_ThrowError(VError code, const char* name1, const VString* text1, const char* name2,
                                       const VString* text2) {
    // The texts are kept twice: as "p1" and "p2" parameters of the error and, under the caller's
    // names, as properties of its JSON form. That JSON form is what goes into the list; the error
    // object is dropped at the end.
    VErrorBase* error = new (std::nothrow) VErrorBase(code);
    if (error == nullptr)
        return;
    const bool first = name1 != nullptr && *name1 != 0 && text1 != nullptr;
    const bool second = name2 != nullptr && *name2 != 0 && text2 != nullptr;
    if (first)
        error->SetParameter(StPackedDictionaryKey("p1", StPackedDictionaryKey::Borrow()), *text1);
    if (second)
        error->SetParameter(StPackedDictionaryKey("p2", StPackedDictionaryKey::Borrow()), *text2);
    if (VJSONObject* json = error->CreateJSONObject()) {
        if (first)
            json->SetProperty(VString(name1), VJSONValue(*text1));
        if (second)
            json->SetProperty(VString(name2), VJSONValue(*text2));
        // The list is created on the first error unless _Resolve has already supplied one; if that
        // allocation fails, the error is lost without further notice.
        if (fErrors == nullptr)
            fErrors = new (std::nothrow) VJSONArray();
        if (fErrors != nullptr)
            fErrors->Push(VJSONValue(json));
        json->Release();
    }
    error->Release();
}

void VJSONPointerResolver::_ThrowURIError(const Context& context, VError code) {
    // fCurrentReference is set by _ResolvePointerURI around the walk of a pointer, so this is
    // meant for errors found during that walk.
    _ThrowError(code, "pointerURI", &context.fCurrentReference);
}

} // namespace corv
