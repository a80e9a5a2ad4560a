// Test-only single values for the bag tests: a 32-bit number and a text, at kind numbers no library class uses.
#pragma once

#include "corvel/text/VString.h"
#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueSingle.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace corv::test {

/// Kinds outside the library's table, so the registry entries of these tests never meet a real class.
constexpr ValueKind kTestNumberKind = 40000;
constexpr ValueKind kTestTextKind = 40001;

class TestNumber;
class TestText;

/// A 32-bit number whose pointer form is its 4 bytes, like the library's long.
class TestNumber : public VValueSingle {
public:
    explicit TestNumber(int32_t value = 0) : fValue(value) {}

    // Only declared here: the body returns sTestNumberInfo, whose type takes this class as a
    // template argument, so it follows the class.
    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override { return new TestNumber(*this); }
    void Clear() override { fValue = 0; }

    // Copied with memcpy because data may lie at an unaligned address; the result points just past
    // the 4 bytes, where a following value would start.
    const void* LoadFromPtr(const void* data, bool /*refOnly*/) override {
        std::memcpy(&fValue, data, 4);
        return static_cast<const char*>(data) + 4;
    }
    // The limit is ignored and 4 bytes are written in any case, so the caller must provide the
    // room GetSpace reports.
    void* WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const override {
        std::memcpy(data, &fValue, 4);
        return static_cast<char*>(data) + 4;
    }
    uint32_t GetSpace(uint32_t /*max*/) const override { return 4; }
    // The cast is unchecked: the caller must pass a TestNumber.
    bool FromValueSameKind(const VValue* other) override {
        fValue = static_cast<const TestNumber*>(other)->fValue;
        return true;
    }

    bool GetBoolean() const override { return fValue != 0; }
    int32_t GetLong() const override { return fValue; }
    int64_t GetLong8() const override { return fValue; }
    double GetReal() const override { return fValue; }
    void GetString(VString& out) const override { out.FromCString(std::to_string(fValue).c_str()); }
    void GetValue(VValueSingle& out) const override { out.FromLong(fValue); }

    void FromBoolean(bool value) override { fValue = value ? 1 : 0; }
    void FromLong(int32_t value) override { fValue = value; }
    // Keeps the low 32 bits only: 4294967297 becomes 1.
    void FromLong8(int64_t value) override { fValue = int32_t(value); }
    // Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2; the truncated value must
    // fit 32 bits.
    void FromReal(double value) override { fValue = int32_t(value); }
    /// Decimal digits with an optional minus sign; anything else gives 0.
    void FromString(const VString& text) override {
        // Gathered in 64 bits because the sign is applied last: for "-2147483648" the digits alone
        // give 2147483648, one more than an int32_t holds.
        int64_t n = 0;
        bool negative = false;
        // Character positions in a VString start at 1, so the minus sign is accepted only at i ==
        // 1.
        for (int32_t i = 1; i <= text.GetLength(); ++i) {
            const UniChar c = text.GetUniChar(i);
            if (i == 1 && c == u'-') {
                negative = true;
            } else if (c >= u'0' && c <= u'9') {
                n = n * 10 + (c - u'0');
            } else {
                // Drops the digits read so far, so "12a" gives 0 and not 12.
                n = 0;
                break;
            }
        }
        fValue = int32_t(negative ? -n : n);
    }
    void FromValue(const VValueSingle& value) override { fValue = value.GetLong(); }

    CompareResult CompareTo(const VValueSingle& other, bool /*diacritical*/) const override {
        // Compared in 64 bits: narrowed first, an other value of 4294967296 would become 0 and
        // equal a 0 here.
        const int64_t o = other.GetLong8();
        return fValue == o ? CR_EQUAL : (fValue < o ? CR_SMALLER : CR_BIGGER);
    }

    int32_t fValue;
};

inline const VValueInfo_scalar<TestNumber, kTestNumberKind, int32_t> sTestNumberInfo;
inline const VValueInfo* TestNumber::GetValueInfo() const { return &sTestNumberInfo; }

/// A text whose pointer form is a 32-bit unit count followed by the UTF-16 units, like the library's string.
class TestText : public VValueSingle {
public:
    TestText() = default;
    explicit TestText(const char16_t* text) : fText(text) {}

    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override { return new TestText(*this); }
    void Clear() override { fText.clear(); }

    const void* LoadFromPtr(const void* data, bool /*refOnly*/) override {
        int32_t count;
        std::memcpy(&count, data, 4);
        // The count is in units, not bytes, and must not be negative. The string gets its full
        // size first, as the copy writes straight into it. For "ab" the count is 2, 4 bytes are
        // copied and the result is data + 8.
        fText.assign(size_t(count), u'\0');
        std::memcpy(&fText[0], static_cast<const char*>(data) + 4, size_t(count) * 2);
        return static_cast<const char*>(data) + 4 + size_t(count) * 2;
    }
    void* WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const override {
        // Writes the layout LoadFromPtr reads, with no terminator; the room needed is what
        // GetSpace returns, 10 bytes for "abc".
        const int32_t count = int32_t(fText.size());
        std::memcpy(data, &count, 4);
        std::memcpy(static_cast<char*>(data) + 4, fText.data(), fText.size() * 2);
        return static_cast<char*>(data) + 4 + fText.size() * 2;
    }
    uint32_t GetSpace(uint32_t /*max*/) const override { return uint32_t(4 + fText.size() * 2); }
    bool FromValueSameKind(const VValue* other) override {
        fText = static_cast<const TestText*>(other)->fText;
        return true;
    }

    void GetString(VString& out) const override { out.FromUniString(fText.data(), int32_t(fText.size())); }
    void GetValue(VValueSingle& out) const override {
        // Goes through the text form, so the target converts it by its own FromString; a
        // TestNumber given "-42" ends up with -42.
        VString text;
        GetString(text);
        out.FromString(text);
    }
    void FromLong(int32_t value) override {
        const std::string digits = std::to_string(value);
        // Widens each ASCII character to one UTF-16 unit.
        fText.assign(digits.begin(), digits.end());
    }
    void FromString(const VString& text) override { fText.assign(text.GetCPointer(), size_t(text.GetLength())); }
    void FromValue(const VValueSingle& value) override {
        VString text;
        value.GetString(text);
        FromString(text);
    }
    // Compares text forms unit by unit, so case counts and numbers don't sort by size: "10" is
    // smaller than "9".
    CompareResult CompareTo(const VValueSingle& other, bool /*diacritical*/) const override {
        VString text;
        other.GetString(text);
        const std::u16string o(text.GetCPointer(), size_t(text.GetLength()));
        return fText == o ? CR_EQUAL : (fText < o ? CR_SMALLER : CR_BIGGER);
    }

    std::u16string fText;
};

/// The descriptor of the test text: the pointer form's size is read from its count.
class TestTextInfo : public VValueInfo {
public:
    TestTextInfo() : VValueInfo(kTestTextKind) {}
    VValue* Generate() const override { return new TestText(); }
    VValue* Generate(VBlob* /*blob*/) const override { return new TestText(); }
    VValue* LoadFromPtr(const void* data, bool refOnly) const override {
        TestText* text = new TestText();
        text->LoadFromPtr(data, refOnly);
        return text;
    }
    void* ByteSwapPtr(void* data, bool /*fromNative*/) const override { return data; }
    // Must agree with what WriteToPtr writes: a count of 3 gives 4 + 2 * 3 = 10 bytes.
    uint32_t GetSizeOfValueDataPtr(const void* data) const override {
        int32_t count;
        std::memcpy(&count, data, 4);
        return uint32_t(4 + 2 * count);
    }
};

// Being inline, this is one object for the whole program, so each source file including the header
// sees the same descriptor address.
inline const TestTextInfo sTestTextInfo;
inline const VValueInfo* TestText::GetValueInfo() const { return &sTestTextInfo; }

} // namespace corv::test
