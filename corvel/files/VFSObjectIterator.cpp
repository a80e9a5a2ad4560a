// VFSObjectIterator, VFileIterator and VFolderIterator: the files or the subfolders of a folder, one at a time.
#include "corvel/files/VFSObjectIterator.h"

namespace corv {

VFileIterator::~VFileIterator() = default;

VFolderIterator::~VFolderIterator() = default;

} // namespace corv
