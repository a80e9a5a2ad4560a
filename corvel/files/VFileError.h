// VFileError: the error that names a file or folder, the file error numbers, and the one reporting pattern.
#pragma once

#include "corvel/bags_json/VPackedDictionary.h"
#include "corvel/files/VFilePath.h"
#include "corvel/kernel/VError.h"
#include "corvel/values/VStream.h"

#include <cstdint>
#include <vector>

namespace corv {

class VFile;
class VFolder;

// ---- File error numbers ('corv'). Each is the default of its operations: a native status that the
// library's Carbon map names gives the mapped number instead (fnfErr 600, dirNFErr 650, permErr 5, eofErr
// VE_STREAM_EOF, ...). A character set without converter is VE_STREAM_NO_CONVERTER.

constexpr VError VE_ACCESS_DENIED = VE_CORV(5);
constexpr VError VE_STREAM_CANNOT_GET_POS = VE_CORV(213);
constexpr VError VE_STREAM_CANNOT_SET_POS = VE_CORV(214);
constexpr VError VE_STREAM_CANNOT_READ = VE_CORV(215);
constexpr VError VE_STREAM_CANNOT_WRITE = VE_CORV(216);
constexpr VError VE_STREAM_CANNOT_FLUSH = VE_CORV(217);
constexpr VError VE_STREAM_CANNOT_GET_EOF = VE_CORV(218);
constexpr VError VE_STREAM_CANNOT_SET_EOF = VE_CORV(219);
constexpr VError VE_FILE_NOT_FOUND = VE_CORV(600);
constexpr VError VE_FILE_CANNOT_RENAME = VE_CORV(601);
constexpr VError VE_FILE_CANNOT_OPEN = VE_CORV(602);
/// VFile::Delete and VFile::MoveToTrash.
constexpr VError VE_FILE_CANNOT_DELETE = VE_CORV(604);
constexpr VError VE_FILE_CANNOT_COPY = VE_CORV(605);
constexpr VError VE_FILE_CANNOT_MOVE = VE_CORV(606);
constexpr VError VE_FILE_CANNOT_CREATE = VE_CORV(607);
constexpr VError VE_FILE_CANNOT_GET_ATTRIBUTES = VE_CORV(608);
constexpr VError VE_FILE_CANNOT_SET_ATTRIBUTES = VE_CORV(609);
constexpr VError VE_FILE_CANNOT_CREATE_ALIAS = VE_CORV(610);
constexpr VError VE_FILE_CANNOT_RESOLVE_ALIAS = VE_CORV(611);
constexpr VError VE_FILE_CANNOT_REVEAL = VE_CORV(612);
constexpr VError VE_FILE_BAD_NAME = VE_CORV(614);
constexpr VError VE_FILE_CANNOT_EXCHANGE = VE_CORV(615);
/// VFile::ResolveAliasFile: the target is not a file.
constexpr VError VE_FILE_ALIAS_TARGET_NOT_A_FILE = VE_CORV(617);
/// VFolder::ResolveAliasFolder: the target is not a folder.
constexpr VError VE_FILE_ALIAS_TARGET_NOT_A_FOLDER = VE_CORV(618);
constexpr VError VE_FOLDER_NOT_FOUND = VE_CORV(650);
constexpr VError VE_FOLDER_NOT_EMPTY = VE_CORV(651);
constexpr VError VE_FOLDER_CANNOT_CREATE = VE_CORV(652);
constexpr VError VE_FOLDER_CANNOT_DELETE = VE_CORV(653);
constexpr VError VE_FOLDER_CANNOT_GET_ATTRIBUTES = VE_CORV(654);
constexpr VError VE_FOLDER_CANNOT_SET_ATTRIBUTES = VE_CORV(655);
constexpr VError VE_FOLDER_CANNOT_REVEAL = VE_CORV(656);
/// VFolder::Rename and VFolder::Move.
constexpr VError VE_FOLDER_CANNOT_RENAME = VE_CORV(657);
constexpr VError VE_DISK_FULL = VE_CORV(658);
/// VFolder::CopyTo and CopyContentsTo: the destination is the folder itself or inside it.
constexpr VError VE_FOLDER_CANNOT_COPY = VE_CORV(660);
constexpr VError VE_FOLDER_CANNOT_MOVE_TO_TRASH = VE_CORV(661);

/// The parameter names that file errors carry.
namespace FileErrorKeys {
extern const StPackedDictionaryKey name;
extern const StPackedDictionaryKey path;
extern const StPackedDictionaryKey access;
extern const StPackedDictionaryKey options;
extern const StPackedDictionaryKey count;
extern const StPackedDictionaryKey offset;
extern const StPackedDictionaryKey size;
extern const StPackedDictionaryKey newname;
extern const StPackedDictionaryKey source;
extern const StPackedDictionaryKey dest;
extern const StPackedDictionaryKey destination;
} // namespace FileErrorKeys

/// One operation parameter of a file error: a 32-bit or 64-bit number, or a text.
struct FileErrorParameter {
    enum class EKind { kLong, kLong8, kText };

    static FileErrorParameter Long(const StPackedDictionaryKey& key, int32_t value) {
        return {&key, EKind::kLong, value, nullptr};
    }
    static FileErrorParameter Long8(const StPackedDictionaryKey& key, int64_t value) {
        return {&key, EKind::kLong8, value, nullptr};
    }
    /// Requires: `text` outlives the call that takes the parameter.
    static FileErrorParameter Text(const StPackedDictionaryKey& key, const VString& text) {
        return {&key, EKind::kText, 0, &text};
    }

    const StPackedDictionaryKey* fKey;
    EKind fKind;
    int64_t fNumber;
    const VString* fText;
};

/// An error object that names a file or folder: its parameters "name" (the last component) and "path" (the
/// full colon path), and those of the operation that failed. Its message is the library's generic one.
class VFileError : public VErrorBase {
public:
    VFileError(VError code, const VFile* file);
    VFileError(VError code, const VFolder* folder);
    VFileError(VError code, const VFilePath& path);
    ~VFileError() override;

    void GetErrorDescription(VString& outText) const override;

    const VFilePath& GetPath() const { return fPath; }
    /// Stores the parameter in the error's bag.
    void SetParameter(const FileErrorParameter& parameter);

    /// The reporting pattern of every file operation. A non-zero native code ('CARB', 'COCO', 'MACH' or
    /// 'POSX') becomes the library code (the mapped Carbon number, else `defaultCode`); a VFileError of that
    /// code for `path`, with the parameters, is pushed behind an error of the native code; the library code is
    /// returned. 0 gives 0, and a code of any other component is returned unchanged without pushing.
    static VError ThrowNative(VError nativeCode, VError defaultCode, const VFilePath& path,
                              const std::vector<FileErrorParameter>& parameters = {});
    /// Pushes a VFileError of `code` for `path`, with the parameters and no native cause; returns `code`.
    static VError Throw(VError code, const VFilePath& path, const std::vector<FileErrorParameter>& parameters = {});

private:
    void _Init();

    VFilePath fPath;
};

} // namespace corv
