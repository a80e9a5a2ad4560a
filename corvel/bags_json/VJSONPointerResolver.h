// JSON pointers and "$ref" references: the resolver and the cache of the documents it reads.
#pragma once

#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace corv {

class VFilePath;
class VFileSystem;
class VFileSystemNamespace;
class VFolder;
class VJSONArray;
class VJSONObject;

/// The errors a resolver records in its list (component 'corv'; never pushed on the task's error stack).
/// A pointer step names no element or property.
constexpr VError VE_JSON_POINTER_NOT_FOUND = VE_CORV(906);
/// A malformed pointer: not beginning with "/", an empty or non-decimal array index, a leading zero.
constexpr VError VE_JSON_POINTER_MALFORMED = VE_CORV(907);
/// A reference followed inside a pointer is already being resolved (a cycle).
constexpr VError VE_JSON_POINTER_CYCLE = VE_CORV(908);
/// The array index "-", or a web or file address that was not loaded.
constexpr VError VE_JSON_POINTER_UNSUPPORTED = VE_CORV(909);
/// A pointer step into a value that is neither an object nor an array.
constexpr VError VE_JSON_POINTER_NOT_A_CONTAINER = VE_CORV(910);
/// The referred file exists but is not valid JSON, is too large, or the cache has no room left for it.
constexpr VError VE_JSON_DOCUMENT_INVALID = VE_CORV(912);
/// The referred document cannot be located.
constexpr VError VE_JSON_DOCUMENT_NOT_FOUND = VE_CORV(913);

/// The documents read for references, by the POSIX text of their paths. Shared by a resolver and the resolvers it
/// makes for referred documents; it has no lock. Its size is bounded: at most kMaxDocuments documents of at most
/// kMaxDocumentBytes bytes each and kMaxTotalBytes bytes together. Reference-counted.
class VJSONFileCache : public VObject, public IRefCountable {
public:
    static constexpr int64_t kMaxDocumentBytes = int64_t(16) << 20;
    static constexpr int64_t kMaxTotalBytes = int64_t(64) << 20;
    static constexpr size_t kMaxDocuments = 1024;

    VJSONFileCache();
    ~VJSONFileCache() override;

    /// A copy of the value cached for the path, or undefined.
    VJSONValue GetValue(const VFilePath& path) const;
    /// Stores the value for the path (replacing the former one); an undefined value removes the entry.
    void SetValue(const VFilePath& path, const VJSONValue& value);
    /// Stores the value of a document of `bytes` bytes; false, storing nothing, when the cache has no room left.
    bool SetDocument(const VFilePath& path, const VJSONValue& value, int64_t bytes);
    /// Whether a document of `bytes` bytes would fit.
    bool HasRoomFor(int64_t bytes) const;

private:
    struct Entry {
        VJSONValue fValue;
        int64_t fBytes;
    };
    struct PathLess {
        bool operator()(const VString& a, const VString& b) const { return a.CompareToStringRaw(b) == CR_SMALLER; }
    };
    static void _Key(const VFilePath& path, VString& out);

    std::map<VString, Entry, PathLess> fEntries;
    int64_t fTotalBytes = 0;
};

/// Replaces reference objects, objects with a string property "$ref", by the values they point to. A reference
/// text is a document part and, after the first "#", a JSON pointer (RFC 6901): an empty document part means the
/// resolver's root value; a part beginning with "/" names a file through the named file systems; any other part
/// names a file relative to the resolver's folder. Documents are read only from inside the folder the resolver
/// was given (or the named file system they were reached through), with every ".." step and symbolic link
/// resolved; addresses of the web or "file:" are never fetched. Errors are recorded in the resolver's list as JSON
/// error objects, not pushed on the task's error stack. Reference-counted; belongs to one task.
class VJSONPointerResolver : public VObject, public IRefCountable {
public:
    /// "$ref".
    static const VStr<4> sRefPropertyName;

    /// Retains the folder, the namespace and the cache (each may be null; a cache of its own is made when none
    /// is given). Relative documents are read inside `folder` only.
    VJSONPointerResolver(const VJSONValue& root, VFolder* folder, VFileSystemNamespace* fileSystems,
                         VJSONFileCache* cache);
    ~VJSONPointerResolver() override;
    VJSONPointerResolver(const VJSONPointerResolver&) = delete;
    VJSONPointerResolver& operator=(const VJSONPointerResolver&) = delete;

    /// `out` becomes `referenceObject`, then that object is resolved as one reference (sibling properties of
    /// "$ref" not kept; reference objects met on the pointer's way resolved first with `follow`). True when a
    /// reference was replaced (by undefined when it failed).
    bool ResolveOnePointer(const VJSONValue& referenceObject, bool follow, VJSONValue& out);
    /// Resolves every reference in the value in place, and those inside the documents referred to, relative to
    /// those documents; with `patch` a reference object's other properties are laid over the referred object in a
    /// new object. Containers met twice are walked once, so cycles end.
    void ResolveRecursively(VJSONValue& ioValue, bool patch);

    /// The recorded errors (borrowed): JSON error objects with "pointerURI" and, for documents, "referredPath";
    /// null while there is none.
    const VJSONArray* GetErrors() const { return fErrors; }

private:
    /// The state of one resolution run.
    struct Context {
        /// The containers examined in this run, held so that their addresses stay theirs.
        std::set<const void*> fVisited;
        std::vector<VJSONValue> fHeld;
        /// The reference objects being followed.
        std::vector<const VJSONObject*> fInProgress;
        /// (resolver, value) pairs still to be resolved recursively; each holds one reference to its resolver.
        std::vector<std::pair<VJSONPointerResolver*, VJSONValue>> fPending;
        /// For each patched copy that still holds a reference (held in fHeld), the reference objects whose
        /// content it took, in the order they were taken: a copy taken again from one of them is a cycle.
        std::map<const VJSONObject*, std::vector<const VJSONObject*>> fPatchChains;
        VString fCurrentReference;
        bool fPatch = false;
        bool fFollow = false;
    };

    /// A resolver of a referred document: its reads stay inside `confinement`.
    VJSONPointerResolver(const VJSONValue& root, VFolder* folder, VFileSystemNamespace* fileSystems,
                         VJSONFileCache* cache, VFileSystem* confinement);

    bool _Resolve(Context& context, VJSONValue& ioValue, VJSONPointerResolver** outResolver, bool* outInProgress,
                  bool* outLookInside);
    bool _ResolvePointerURI(Context& context, const VString& reference, VJSONValue& outValue,
                            VJSONValue& outDocumentRoot, VFolder** outDocumentFolder, VFileSystem** outConfinement);
    bool _LoadDocument(Context& context, const VString& reference, const VString& document, VJSONValue& outRoot,
                       VFolder** outFolder, VFileSystem** outConfinement);
    bool _ResolvePointerString(Context& context, VJSONValue& ioValue, const VString& pointer);
    bool _ResolveOnePart(Context& context, VJSONValue& ioValue, const VString& part);
    void _PatchPointerValue(const VJSONValue& reference, VJSONValue& ioReferred) const;
    /// _PatchPointerValue in a run: a patched copy that takes over a reference from an object its chain already
    /// took from is a cycle, recorded and left unresolved.
    void _PatchReferred(Context& context, const VJSONValue& reference, const VString& text, VJSONValue& ioReferred);
    bool _ResolveRecursively(Context& context, VJSONValue& ioValue);
    /// Marks a container as examined; false when it was already.
    static bool _Visit(Context& context, const VJSONValue& container);

    /// Records `code` with up to two named texts (a name that is empty or null records nothing for its text).
    void _ThrowError(VError code, const char* name1 = nullptr, const VString* text1 = nullptr,
                     const char* name2 = nullptr, const VString* text2 = nullptr);
    /// Records `code` with the current reference as "pointerURI".
    void _ThrowURIError(const Context& context, VError code);

    VJSONValue fRoot;
    VFolder* fFolder;
    VFileSystemNamespace* fFileSystems;
    VJSONFileCache* fCache;
    /// The root that relative documents must lie in: the folder given to the first resolver, or the named file
    /// system a document was reached through. Null without a folder.
    VFileSystem* fConfinement;
    VJSONArray* fErrors = nullptr;
};

} // namespace corv
