// VMemStats: the statistics record of the memory manager and its text form.
#pragma once

#include "corvel/kernel/VObject.h"

#include <map>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

namespace corv {

class VStream;

/// A number of blocks and their bytes.
struct VMemStatsCountAndSize {
    uint32_t fCount = 0;
    uint32_t fSize = 0;
};

/// The live objects of one class.
struct VMemStatsObjectInfo {
    std::string fName; ///< the class's name, UTF-8
    uint32_t fCount = 0;
    uint32_t fSize = 0;
};

/// The allocation pages of one size.
struct VMemStatsPageCount {
    uint32_t fFull = 0;
    uint32_t fPartial = 0;
};

/// The address range of one chunk of an arena.
struct VMemStatsArenaRange {
    const void* fStart = nullptr;
    const void* fEnd = nullptr;
    int16_t fArena = 0;
};

/// Statistics of the memory manager, filled by `VCppMemMgr::GetStatistics`. The twelve counters are
/// cleared at every query; the collections are added to by the arenas and left to the caller.
class VMemStats : public VObject {
public:
    /// Sets the twelve counters to 0; the collections are left as they are.
    void Clear();

    /// The text form, UTF-8: the used and free memory, the biggest free block, the number of objects,
    /// one line per class of objects and one line per tag in ascending order of the tag's value.
    /// The stream form of the record writes exactly this text.
    std::string GetDumpText() const;
    /// Writes the text form with the stream's PutText (so in its character set and line-end mode).
    /// Requires: `stream` is not null. Result: the stream's last error.
    [[nodiscard]] VError DumpToStream(VStream* stream) const;

    /// Writes nothing: the record has no debug output of its own.
    void Dump() const;

    uint32_t fFreeMem = 0;
    uint32_t fUsedMem = 0;
    uint32_t fNbPages = 0; ///< pages holding small blocks
    uint32_t fNbObjects = 0;
    uint32_t fNbSmallBlocks = 0;
    uint32_t fNbFreeSmallBlocks = 0;
    uint32_t fNbUsedSmallBlocks = 0;
    uint32_t fNbBigBlocks = 0;
    uint32_t fNbFreeBigBlocks = 0;
    uint32_t fNbUsedBigBlocks = 0;
    uint32_t fBiggestBlock = 0;
    uint32_t fBiggestFreeBlock = 0;

    std::map<std::type_index, VMemStatsObjectInfo> fObjectInfo; ///< objects by class
    std::map<int32_t, VMemStatsCountAndSize> fBlocksByTag;      ///< used blocks by tag, ordered by the tag's value
    std::map<uint32_t, uint32_t> fSmallBlocksBySize;            ///< small blocks: number per slot size
    std::map<uint32_t, VMemStatsPageCount> fPagesBySize;        ///< allocation pages by size
    std::map<uint32_t, uint32_t> fOtherBlocksBySize;            ///< other big blocks: number per size
    std::vector<VMemStatsArenaRange> fArenaRanges;              ///< the arenas' address ranges
    std::set<const void*> fAddresses;
};

} // namespace corv
