// XMacFileOperation: the file operations of this platform: copying, moving, trashing and removing items and trees.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <string>

namespace corv {

/// Static operations on items named by POSIX paths (UTF-8). They run on the calling thread and answer
/// ('CARB', status) or ('POSX', errno) codes through XMacFileManager::StatusFromErrno, 0 on success.
///
/// Nothing is half done: a copy is written under a temporary name in its destination folder and renamed to its
/// name only when it is complete, so a failed copy leaves nothing behind and a replaced item stays until its
/// copy is in place. A final symbolic link is an item of its own: it is copied or moved as a link.
class XMacFileOperation {
public:
    XMacFileOperation() = delete;

    /// Copies the file or symbolic link `source` to `name` in the folder `folder`, with its permission bits and
    /// its modification and access dates. Without `replace` an existing item of that name fails the copy
    /// (dupFNErr) and stays; with it the copy takes its place (a folder there fails the copy). Items other than
    /// files and links fail with ('POSX', ENOTSUP).
    [[nodiscard]] static VError CopyItem(const std::string& source, const std::string& folder, const std::string& name,
                                         bool replace);
    /// Copies the folder `source` with everything in it, as CopyItem copies each item, to `name` in the folder
    /// `folder`, where no item of that name may exist (dupFNErr).
    [[nodiscard]] static VError CopyTree(const std::string& source, const std::string& folder, const std::string& name);
    /// Moves the item `source` (a file, a link or a folder) to `name` in the folder `folder`; an existing item of
    /// that name fails the move (dupFNErr) unless `replace`. Across file systems the item is copied and then
    /// deleted as far as the user may (nothing is unlocked or opened up); when that fails, the copy stays beside
    /// what is left of the original and the deletion's status is answered.
    [[nodiscard]] static VError MoveItem(const std::string& source, const std::string& folder, const std::string& name,
                                         bool replace);
    /// Moves the item to the user's trash, $XDG_DATA_HOME/Trash (else ~/.local/share/Trash), in the layout of
    /// the freedesktop.org trash: the item under "files", and beside it under "info" a ".trashinfo" file with its
    /// former path and the date of deletion. The trash folders are made (mode 0700) when missing; dirNFErr
    /// when there is no home folder.
    [[nodiscard]] static VError MoveToTrash(const std::string& item);

    /// Removes the entry `name` of the folder open as `parent` and, for a folder, everything below it, depth
    /// first, through descriptors and without following any symbolic link. With `force`, folders on the way are
    /// unlocked and opened for their owner, and a file or link that cannot be removed is unlocked and given its
    /// owner's permissions, then removed once more. Other kinds of entries are left alone (their folder then
    /// cannot be removed). A missing entry counts as removed. 0 or the errno of the first failure.
    static int RemoveTree(int parent, const std::string& name, bool force);
};

} // namespace corv
