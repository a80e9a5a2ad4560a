// Fuzz target: arbitrary bytes read as decimals from a constant memory stream, plain and swapped; every decimal
// read must survive its text, packed and stream forms unchanged, and feeds the arithmetic with the one before it.
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VMemoryStreams.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using corv::VFloat;

using corv::test::Check;

/// The forms of `f` read back as `f`.
void CheckForms(const VFloat& f, bool swapped) {
    corv::VString text;
    f.GetString(text);
    VFloat fromText;
    fromText.FromString(text);
    Check(fromText == f);

    std::vector<unsigned char> packed(f.GetSpace(0));
    Check(f.WriteToPtr(packed.data(), false, 0) == packed.data() + packed.size());
    Check(VFloat(packed.data(), false) == f);
    void* end = VFloat::sInfo.ByteSwapPtr(packed.data(), true);
    Check(VFloat::sInfo.ByteSwapPtr(packed.data(), false) == end);
    Check(VFloat::sInfo.CompareTwoPtrToData(packed.data(), packed.data(), false) == corv::CR_EQUAL);

    corv::VPtrStream stream;
    stream.SetNeedSwap(swapped);
    Check(stream.OpenWriting() == corv::VE_OK);
    Check(f.WriteToStream(&stream, 0) == corv::VE_OK);
    // A memory stream holds its own first error; closing it tells nothing more.
    (void)stream.CloseWriting();
    Check(stream.OpenReading() == corv::VE_OK);
    VFloat read;
    Check(read.ReadFromStream(&stream, 0) == corv::VE_OK);
    // The stream of the fuzzer's bytes holds its own first error; closing it tells nothing more.
    (void)stream.CloseReading();
    Check(read == f);

    (void)f.GetReal();
    (void)f.GetLong();
    (void)f.GetLong8();
}

/// The arithmetic of two decimals: no crash, and the results that can be checked are checked.
void Exercise(const VFloat& a, const VFloat& b) {
    VFloat r;
    a.Add(r, b);
    VFloat back;
    r.Sub(back, b);
    // Exact while the sum can neither reach the digit limit nor leave the exponent range.
    constexpr int32_t kHalf = corv::XMacDecimal::kMaxDigits / 2;
    const int64_t gap = std::abs(int64_t(a.Exponent()) - b.Exponent());
    if (gap + a.SignificantDigits() + b.SignificantDigits() < kHalf && std::abs(a.Exponent()) < kHalf &&
        std::abs(b.Exponent()) < kHalf)
        Check(back == a);
    Check((a < b) == (b > a));
    Check(a.CompareTo(b, false) == -b.CompareTo(a, false));
    a.Multiply(r, b);
    a.Divide(r, b);
    a.IntegerDivide(r, b);
    a.IntegerDivRemainder(r, b);
    a.Sqrt(r);
    a.Floor(r);
    a.Round(r, b.GetLong());
    // The MPFR functions on operands of moderate size.
    if (a.SignificantDigits() <= 60 && a.Exponent() <= 40 && b.SignificantDigits() <= 60 && b.Exponent() <= 6) {
        a.Log(r);
        a.Sin(r);
        a.Exp(r);
        a.Pow(r, b);
    }
}

} // namespace

// The library is entered once for the whole run and left at exit, as a host does.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corv::_EnterLibrary();
    std::atexit([] { corv::_LeaveLibrary(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corv;
    if (size < 1 || size > 1 << 20)
        return 0;
    // The first byte picks the byte order; the rest is the stream's content.
    const bool swapped = (data[0] & 1) != 0;
    VConstPtrStream stream(data + 1, uint32_t(size - 1));
    if (stream.OpenReading() != VE_OK)
        return 0;
    stream.SetNeedSwap(swapped);
    VFloat previous;
    for (int64_t before = -1; before != stream.GetPos() && stream.GetPos() < stream.GetSize();) {
        before = stream.GetPos();
        VFloat f;
        if (f.ReadFromStream(&stream, 0) != VE_OK) {
            // A refused or cut form leaves 0.
            Check(f.Sign() == 0);
            break;
        }
        CheckForms(f, swapped);
        Exercise(previous, f);
        Exercise(f, previous);
        previous = f;
    }
    // The stream of the fuzzer's bytes holds its own first error; closing it tells nothing more.
    (void)stream.CloseReading();
    return 0;
}
