// The core benchmark: each hot operation of the driver's fetch beside the obvious baseline on the same data.
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VCollator.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverter.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <benchmark/benchmark.h>

#include "bench/StIdleThread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corv {
namespace {

/// Set by --corv_small: small data, so that the test command can run the whole benchmark in a moment.
bool gSmall = false;

size_t Scaled(size_t full, size_t small) { return gSmall ? small : full; }

// ---- Stream reads: int32 + double pairs ----------------------------------------------------------------

const std::vector<uint8_t>& PairBytes() {
    static const std::vector<uint8_t> sBytes = [] {
        const size_t pairs = Scaled(1000000, 1000);
        std::vector<uint8_t> bytes(pairs * 12);
        for (size_t i = 0; i < pairs; ++i) {
            const int32_t n = int32_t(i * 7);
            const double d = double(i) * 0.5;
            std::memcpy(&bytes[i * 12], &n, 4);
            std::memcpy(&bytes[i * 12 + 4], &d, 8);
        }
        return bytes;
    }();
    return sBytes;
}

/// One decoded pair: the fetch stores each value it reads into the row's buffers, as both loops here do.
struct Pair {
    int32_t n;
    double d;
};

void StreamPairs_Library(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = PairBytes();
    const size_t pairs = bytes.size() / 12;
    std::vector<Pair> out(pairs);
    for (auto _ : state) {
        VConstPtrStream stream(bytes.data(), uint32_t(bytes.size()));
        // The stream keeps the first error, which the loop's end looks at.
        (void)stream.OpenReading();
        for (size_t i = 0; i < pairs; ++i) {
            // The stream keeps the first error, which the loop's end looks at.
            (void)stream.Get(out[i].n);
            (void)stream.Get(out[i].d);
        }
        if (stream.GetLastError() != VE_OK)
            state.SkipWithError("the stream failed");
        // Closing a stream that was read has nothing to report.
        (void)stream.CloseReading();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void StreamPairs_Baseline(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = PairBytes();
    const size_t pairs = bytes.size() / 12;
    std::vector<Pair> out(pairs);
    for (auto _ : state) {
        const uint8_t* p = bytes.data();
        benchmark::DoNotOptimize(p);
        for (size_t i = 0; i < pairs; ++i) {
            std::memcpy(&out[i].n, p, 4);
            std::memcpy(&out[i].d, p + 4, 8);
            p += 12;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// ---- Wire strings: minus-length then 20 UTF-16 units ---------------------------------------------------

constexpr int32_t kWireUnits = 20;

const std::vector<uint8_t>& WireBytes() {
    static const std::vector<uint8_t> sBytes = [] {
        const size_t count = Scaled(10000, 100);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i) {
            const int32_t length = -kWireUnits;
            const uint8_t* l = reinterpret_cast<const uint8_t*>(&length);
            bytes.insert(bytes.end(), l, l + 4);
            for (int32_t u = 0; u < kWireUnits; ++u) {
                const char16_t unit = char16_t(u'a' + (i + size_t(u)) % 26);
                bytes.push_back(uint8_t(unit & 0xFF));
                bytes.push_back(uint8_t(unit >> 8));
            }
        }
        return bytes;
    }();
    return sBytes;
}

void WireString_Library(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = WireBytes();
    const size_t count = bytes.size() / (4 + 2 * kWireUnits);
    VString s;
    for (auto _ : state) {
        VConstPtrStream stream(bytes.data(), uint32_t(bytes.size()));
        // The stream keeps the first error, which the loop's end looks at.
        (void)stream.OpenReading();
        size_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            // The stream keeps the first error, which the loop's end looks at.
            (void)s.ReadFromStream(&stream, 0);
            total += size_t(s.GetLength());
        }
        if (stream.GetLastError() != VE_OK)
            state.SkipWithError("the stream failed");
        // Closing a stream that was read has nothing to report.
        (void)stream.CloseReading();
        benchmark::DoNotOptimize(total);
    }
}

void WireString_Baseline(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = WireBytes();
    const size_t count = bytes.size() / (4 + 2 * kWireUnits);
    std::u16string s;
    for (auto _ : state) {
        const uint8_t* p = bytes.data();
        benchmark::DoNotOptimize(p);
        size_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            int32_t length = 0;
            std::memcpy(&length, p, 4);
            s.assign(reinterpret_cast<const char16_t*>(p + 4), size_t(-length));
            p += 4 + 2 * size_t(-length);
            total += s.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

// ---- Appending one unit --------------------------------------------------------------------------------

size_t AppendCount() { return Scaled(1000, 100); }

void AppendUnit_Library(benchmark::State& state) {
    const size_t n = AppendCount();
    VString s;
    for (auto _ : state) {
        s.Truncate(0);
        for (size_t i = 0; i < n; ++i)
            s.AppendUniChar(UniChar(u'a' + i % 26));
        benchmark::DoNotOptimize(s.GetCPointer());
    }
}

void AppendUnit_Baseline(benchmark::State& state) {
    const size_t n = AppendCount();
    std::u16string s;
    for (auto _ : state) {
        s.clear();
        for (size_t i = 0; i < n; ++i)
            s.push_back(char16_t(u'a' + i % 26));
        benchmark::DoNotOptimize(s.data());
    }
}

// ---- Converters ----------------------------------------------------------------------------------------

/// Mostly ASCII words, as column values are, with a Latin letter with accent every few words and a CJK word
/// now and then.
const VString& SampleText() {
    static const VString sText = [] {
        static const char16_t* const kWords[] = {u"alpha",  u"beta",         u"caf\u00E9", u"delta", u"epsilon",
                                                 u"zeta",   u"na\u00EFve",   u"theta",     u"iota",  u"kappa",
                                                 u"lambda", u"\u6771\u4EAC", u"mu",        u"nu",    u"xi"};
        VString text;
        const size_t units = Scaled(4000, 400);
        for (size_t i = 0; size_t(text.GetLength()) < units; ++i) {
            const std::u16string word = kWords[i % (sizeof kWords / sizeof kWords[0])];
            text.AppendUniChars(reinterpret_cast<const UniChar*>(word.data()), int32_t(word.size()));
            text.AppendUniChar(u' ');
        }
        return text;
    }();
    return sText;
}

void ConvertToUTF32(benchmark::State& state, bool library) {
    const VString& text = SampleText();
    std::vector<wchar_t> out(size_t(text.GetLength()) + 1);
    VFromUnicodeConverter* converter = VTextConverters::Get()->RetainFromUnicodeConverter(VTC_UTF32_NATIVE);
    const auto* units = reinterpret_cast<const UChar*>(text.GetCPointer());
    for (auto _ : state) {
        if (library) {
            uint32_t produced = 0;
            converter->Convert(text.GetCPointer(), text.GetLength(), nullptr, out.data(),
                               uint32_t(out.size() * sizeof(wchar_t)), &produced);
            benchmark::DoNotOptimize(produced);
        } else {
            UErrorCode status = U_ZERO_ERROR;
            int32_t produced = 0;
            u_strToUTF32(reinterpret_cast<UChar32*>(out.data()), int32_t(out.size()), &produced, units,
                         text.GetLength(), &status);
            benchmark::DoNotOptimize(produced);
        }
        benchmark::ClobberMemory();
    }
    converter->Release();
}

void ConvertToUTF8(benchmark::State& state, int how) {
    const VString& text = SampleText();
    std::vector<char> out(size_t(text.GetLength()) * 3 + 4);
    const auto* units = reinterpret_cast<const UChar*>(text.GetCPointer());
    for (auto _ : state) {
        if (how == 0) {
            UErrorCode status = U_ZERO_ERROR;
            int32_t produced = 0;
            u_strToUTF8(out.data(), int32_t(out.size()), &produced, units, text.GetLength(), &status);
            benchmark::DoNotOptimize(produced);
        } else if (how == 1) {
            uint32_t produced = 0;
            VTextConverters::Get()->ConvertFromVString(text, nullptr, out.data(), uint32_t(out.size()), &produced,
                                                       VTC_UTF8);
            benchmark::DoNotOptimize(produced);
        } else {
            benchmark::DoNotOptimize(text.ToBlock(out.data(), uint32_t(out.size()), VTC_UTF8, false, false));
        }
        benchmark::ClobberMemory();
    }
}

void UTF32_Library(benchmark::State& state) { ConvertToUTF32(state, true); }
void UTF32_Baseline(benchmark::State& state) { ConvertToUTF32(state, false); }
void UTF8_Library(benchmark::State& state) { ConvertToUTF8(state, 1); }
void UTF8_Baseline(benchmark::State& state) { ConvertToUTF8(state, 0); }
void ToBlockUTF8_Library(benchmark::State& state) { ConvertToUTF8(state, 2); }

// ---- Number text ---------------------------------------------------------------------------------------

const char* const kNumberTexts[] = {
    "12345.678", "-0.000123",     "3.14159e10", "42",   "-98765.4321",   "1e-5",  "0.5",    "123456789.25",
    "-7.75E+3",  "2718.28182845", "0.0001",     "-1.5", "6.02214076e23", "99.99", "100000", "-0.333333333333"};
constexpr size_t kNumberCount = sizeof kNumberTexts / sizeof kNumberTexts[0];

void GetReal_Library(benchmark::State& state) {
    std::vector<VString> texts;
    for (const char* text : kNumberTexts)
        texts.emplace_back(text);
    for (auto _ : state) {
        double total = 0;
        for (const VString& text : texts)
            total += text.GetReal();
        benchmark::DoNotOptimize(total);
    }
}

void GetReal_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        double total = 0;
        for (const char* text : kNumberTexts) {
            const char* p = text;
            benchmark::DoNotOptimize(p);
            total += std::strtod(p, nullptr);
        }
        benchmark::DoNotOptimize(total);
    }
}

// ---- Locks ---------------------------------------------------------------------------------------------

void Lock_Library(benchmark::State& state) {
    VCriticalSection section;
    for (auto _ : state) {
        section.Lock();
        section.Unlock();
    }
}

void Lock_Baseline(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}

// ---- Arena blocks: Malloc and Free of 32 to 256 bytes -----------------------------------------------------------

/// The sizes of one round: 32 to 256 bytes in steps of 16, over and over, as the strings and buffers of a fetch ask.
const std::vector<uint32_t>& BlockSizes() {
    static const std::vector<uint32_t> sSizes = [] {
        std::vector<uint32_t> sizes(Scaled(1000, 100));
        for (size_t i = 0; i < sizes.size(); ++i)
            sizes[i] = uint32_t(32 + 16 * (i % 15));
        return sizes;
    }();
    return sSizes;
}

constexpr VMemTag kBenchTag = VMemTag(FourCC("bnch"));

void ArenaBlocks_Library(benchmark::State& state) {
    const std::vector<uint32_t>& sizes = BlockSizes();
    std::vector<void*> blocks(sizes.size());
    // A manager in the arena mode of its own; a first round reserves its chunk, as an application's start would.
    std::unique_ptr<VCppMemMgr> manager(new VCppMemMgr(VCppMemMgr::eAllocatorArenas));
    blocks[0] = manager->Malloc(sizes[0], false, kBenchTag);
    manager->Free(blocks[0]);
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i)
            blocks[i] = manager->Malloc(sizes[i], false, kBenchTag);
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
            manager->Free(block);
        benchmark::ClobberMemory();
    }
}

void ArenaBlocks_Baseline(benchmark::State& state) {
    const std::vector<uint32_t>& sizes = BlockSizes();
    std::vector<void*> blocks(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i)
            blocks[i] = std::malloc(sizes[i]);
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
            std::free(block);
        benchmark::ClobberMemory();
    }
}

// ---- Collation -----------------------------------------------------------------------------------------

/// Word pairs as a sort compares them: most differ early, some only in case or accents, some are equal.
const std::vector<std::pair<std::u16string, std::u16string>>& WordPairs() {
    static const std::vector<std::pair<std::u16string, std::u16string>> sPairs = {
        {u"apple", u"apricot"},    {u"Banana", u"banana"},  {u"cherry", u"cherries"},  {u"r\u00E9sum\u00E9", u"resume"},
        {u"delta", u"Delta"},      {u"zebra", u"aardvark"}, {u"mango", u"mango"},      {u"Orange", u"orangutan"},
        {u"peach", u"pear"},       {u"quince", u"quinces"}, {u"strawberry", u"straw"}, {u"Tomato", u"tomatillo"},
        {u"na\u00EFve", u"naive"}, {u"kiwi", u"Kiwi"},      {u"lemon", u"lime"},       {u"fig", u"figure"}};
    return sPairs;
}

void Collate_Library(benchmark::State& state, bool diacritical) {
    VCollator* collator = VCollator_system::Create(DC_ENGLISH_US, nullptr);
    for (auto _ : state) {
        int32_t total = 0;
        for (const auto& pair : WordPairs())
            total += collator->CompareString(
                reinterpret_cast<const UniChar*>(pair.first.data()), int32_t(pair.first.size()),
                reinterpret_cast<const UniChar*>(pair.second.data()), int32_t(pair.second.size()), diacritical);
        benchmark::DoNotOptimize(total);
    }
    collator->Release();
}

void Collate_Baseline(benchmark::State& state, bool diacritical) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("en_US", &status);
    // The same attributes as the library's collator: the strength, and canonical equivalence on.
    ucol_setAttribute(collator, UCOL_STRENGTH, diacritical ? UCOL_TERTIARY : UCOL_PRIMARY, &status);
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status))
        state.SkipWithError("no collator");
    for (auto _ : state) {
        int32_t total = 0;
        for (const auto& pair : WordPairs())
            total += int32_t(
                ucol_strcoll(collator, reinterpret_cast<const UChar*>(pair.first.data()), int32_t(pair.first.size()),
                             reinterpret_cast<const UChar*>(pair.second.data()), int32_t(pair.second.size())));
        benchmark::DoNotOptimize(total);
    }
    ucol_close(collator);
}

void CollateTertiary_Library(benchmark::State& state) { Collate_Library(state, true); }
void CollateTertiary_Baseline(benchmark::State& state) { Collate_Baseline(state, true); }
void CollatePrimary_Library(benchmark::State& state) { Collate_Library(state, false); }
void CollatePrimary_Baseline(benchmark::State& state) { Collate_Baseline(state, false); }

// ---- Bag attributes by name ---------------------------------------------------------------------------

/// Attribute names: short distinct ones, or long ones that share their first and last 8 bytes (and so the
/// dictionary's 32-bit hash), as a hostile document would send them.
std::vector<StPackedDictionaryKey> BagNames(size_t count, bool colliding) {
    std::vector<StPackedDictionaryKey> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string digits = std::to_string(i);
        digits.insert(0, 16 - digits.size(), '0');
        // 32 bytes with the same first and last 8: the hash reads those and the length only.
        const std::string name = colliding ? "attribut" + digits + "........" : "name" + std::to_string(i);
        names.emplace_back(name.data(), uint32_t(name.size()));
    }
    return names;
}

/// Sets every name of each slice on a new bag (the look-up of a set comes first), then reads every name back.
void SetAndReadBack(benchmark::State& state, const std::vector<StPackedDictionaryKey>& names, size_t slice) {
    for (auto _ : state) {
        int64_t total = 0;
        for (size_t first = 0; first < names.size(); first += slice) {
            VValueBag* bag = new VValueBag();
            const size_t end = std::min(names.size(), first + slice);
            for (size_t i = first; i < end; ++i)
                bag->SetAttribute(names[i], VLong(int32_t(i)));
            VLong value;
            for (size_t i = first; i < end; ++i) {
                bag->GetAttribute(names[i], value);
                total += value.GetLong();
            }
            bag->Release();
        }
        benchmark::DoNotOptimize(total);
    }
}

/// The cost of a name in one bag of all the names against its cost in bags of an eighth of them: 1 when the cost
/// of a name does not grow with the bag.
const std::vector<StPackedDictionaryKey>& PlainBagNames() {
    static const std::vector<StPackedDictionaryKey> sNames = BagNames(Scaled(40000, 4000), false);
    return sNames;
}
const std::vector<StPackedDictionaryKey>& CollidingBagNames() {
    static const std::vector<StPackedDictionaryKey> sNames = BagNames(Scaled(40000, 4000), true);
    return sNames;
}
void BagNames_Library(benchmark::State& state) { SetAndReadBack(state, PlainBagNames(), PlainBagNames().size()); }
void BagNames_Baseline(benchmark::State& state) { SetAndReadBack(state, PlainBagNames(), PlainBagNames().size() / 8); }
void CollidingBagNames_Library(benchmark::State& state) {
    SetAndReadBack(state, CollidingBagNames(), CollidingBagNames().size());
}
void CollidingBagNames_Baseline(benchmark::State& state) {
    SetAndReadBack(state, CollidingBagNames(), CollidingBagNames().size() / 8);
}

// ---- The table of cases --------------------------------------------------------------------------------

struct Case {
    const char* name;
    void (*library)(benchmark::State&);
    void (*baseline)(benchmark::State&);
    double target;
};

const Case kCases[] = {
    {"stream Get int32+double pairs / memcpy", StreamPairs_Library, StreamPairs_Baseline, 3.0},
    {"wire string into VString / u16string::assign", WireString_Library, WireString_Baseline, 2.0},
    {"VString append one unit / u16string::push_back", AppendUnit_Library, AppendUnit_Baseline, 2.0},
    {"UTF-16 to UTF-32 converter / u_strToUTF32", UTF32_Library, UTF32_Baseline, 1.2},
    {"UTF-16 to UTF-8 converter / u_strToUTF8", UTF8_Library, UTF8_Baseline, 1.2},
    {"VString::ToBlock UTF-8 / u_strToUTF8", ToBlockUTF8_Library, UTF8_Baseline, 1.2},
    {"VString::GetReal / strtod", GetReal_Library, GetReal_Baseline, 1.3},
    {"VCriticalSection lock+unlock / std::mutex", Lock_Library, Lock_Baseline, 1.3},
    {"VCollator compare, tertiary / ucol_strcoll", CollateTertiary_Library, CollateTertiary_Baseline, 1.3},
    {"VCollator compare, primary / ucol_strcoll", CollatePrimary_Library, CollatePrimary_Baseline, 1.3},
    {"arena Malloc+Free 32 to 256 bytes / malloc+free", ArenaBlocks_Library, ArenaBlocks_Baseline, 1.5},
    {"bag name at 40,000 names / at 5,000", BagNames_Library, BagNames_Baseline, 2.0},
    {"bag name, one hash, at 40,000 names / at 5,000", CollidingBagNames_Library, CollidingBagNames_Baseline, 2.0},
};

/// The console report, keeping the fastest time of each benchmark over its rounds and repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            const double time = run.GetAdjustedRealTime();
            auto found = fBest.find(name);
            if (found == fBest.end() || time < found->second)
                fBest[name] = time;
        }
    }

    /// One line per case: the ratio and its target. False when a case has no figures.
    bool PrintRatios() const {
        bool complete = true;
        std::printf("\n%-52s %8s %8s\n", "case (library / baseline)", "ratio", "target");
        if (gSmall)
            std::printf("(a small run, to keep the benchmark working: its ratios are not comparable to the targets)\n");
        for (const Case& c : kCases) {
            const auto library = fBest.find(std::string(c.name) + "/library");
            const auto baseline = fBest.find(std::string(c.name) + "/baseline");
            if (library == fBest.end() || baseline == fBest.end() || baseline->second <= 0) {
                std::printf("%-52s %8s %7.1fx\n", c.name, "-", c.target);
                complete = false;
                continue;
            }
            const double ratio = library->second / baseline->second;
            std::printf("%-52s %7.2fx %7.1fx %s\n", c.name, ratio, c.target, gSmall || ratio <= c.target ? "" : "over");
        }
        return complete;
    }

private:
    std::map<std::string, double> fBest;
};

} // namespace
} // namespace corv

int main(int argc, char** argv) {
    using namespace corv;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--corv_small") == 0)
            gSmall = true;
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());

    _EnterLibrary();
    // The calling thread becomes the main task, as in the driver: the locks see a real task id.
    VTaskMgr::Init(nullptr);
    // Rounds of each pair, one after the other: the fastest round of each side is kept, so that a burst of
    // other work on the machine weighs on neither side alone.
    const int rounds = gSmall ? 1 : 5;
    for (const Case& c : kCases) {
        for (int round = 0; round < rounds; ++round) {
            benchmark::RegisterBenchmark((std::string(c.name) + "/library").c_str(), c.library);
            benchmark::RegisterBenchmark((std::string(c.name) + "/baseline").c_str(), c.baseline);
        }
    }
    RatioReporter reporter;
    bool complete = false;
    {
        bench::StIdleThread idle;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        complete = reporter.PrintRatios();
    }
    benchmark::Shutdown();
    VTaskMgr::DeInit();
    _LeaveLibrary();
    return complete ? 0 : 1;
}
