// Fuzz target: the XML and JSON text forms of strings. The first byte picks the options, the rest is UTF-8 text.
// Each escape must read back as the text it was made from; reading arbitrary text as an escaped form must stay
// within the text's length; the exchange with JSON values must keep the text.
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/VTask.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/text/internal/VJSONEscape.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/// Stops the run at a failed check, naming its line.
void Require(bool condition, int line = __builtin_LINE()) {
    if (condition)
        return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}

bool Same(const corv::VString& a, const corv::VString& b) { return a.EqualToStringRaw(b); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::StartLibraryWithTasksForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corv;
    if (size < 1 || size > 1 << 16)
        return 0;
    const uint8_t pick = data[0];
    VString text;
    // Raw units too (bit 0x80): lone surrogates and zero units, which UTF-8 text cannot hold.
    if ((pick & 0x80) != 0) {
        std::vector<UniChar> units((size - 1) / 2);
        if (!units.empty())
            std::memcpy(units.data(), data + 1, units.size() * 2);
        text.FromUniString(units.data(), int32_t(units.size()));
    } else {
        text.FromBlock(data + 1, uint32_t(size - 1), VTC_UTF8);
    }

    // XML: the escape reads back, with and without the controls; the reading of any text never grows it.
    {
        VString escaped(text);
        escaped.TranscodeToXML((pick & 0x01) != 0);
        Require(escaped.GetLength() >= text.GetLength());
        VString back(escaped);
        back.TranscodeFromXML();
        Require(Same(back, text));

        VString form;
        text.GetXMLString(form, 0);
        VString read;
        Require(read.FromXMLString(form));
        Require(Same(read, text));

        VString decoded(text);
        decoded.TranscodeFromXML();
        Require(decoded.GetLength() <= text.GetLength());
    }

    // JSON: every option's form reads back, quoted forms between their quotation marks; appending the form gives
    // the same units as the form itself.
    {
        const uint32_t options = ((pick & 0x02) != 0 ? internal::kJSONQuoted : 0) |
                                 ((pick & 0x04) != 0 ? internal::kJSONExtraEscapes : 0) |
                                 ((pick & 0x08) != 0 ? internal::kJSONNoEscape : 0);
        VString form;
        if (text.GetJSONString(form, options) == VE_OK) {
            VString inner(form);
            if ((options & internal::kJSONQuoted) != 0) {
                Require(form.GetLength() >= 2 && form.GetUniChar(1) == u'"' &&
                        form.GetUniChar(form.GetLength()) == u'"');
                inner.FromUniString(form.GetCPointer() + 1, form.GetLength() - 2);
            }
            VString back;
            Require(back.FromJSONString(inner, options & internal::kJSONNoEscape) == VE_OK);
            Require(Same(back, text));

            VString appended("prefix");
            Require(internal::AppendJSONStringForm(text.GetCPointer(), text.GetLength(), options, appended) == VE_OK);
            Require(appended.GetLength() == 6 + form.GetLength());
            VString tail;
            Require(tail.FromUniString(appended.GetCPointer() + 6, appended.GetLength() - 6));
            Require(Same(tail, form));

            // The form appended to the string it is made of.
            VString self(text);
            Require(internal::AppendJSONStringForm(self.GetCPointer(), self.GetLength(), options, self) == VE_OK);
            Require(self.GetLength() == text.GetLength() + form.GetLength());
        }

        VString read;
        Require(read.FromJSONString(text, 0) == VE_OK);
        Require(read.GetLength() <= text.GetLength());
        VString inPlace(text);
        Require(inPlace.FromJSONString(inPlace, 0) == VE_OK);
        Require(Same(inPlace, read));
    }

    // The exchange with JSON values, the script name and the shapes.
    {
        VJSONValue value;
        Require(text.GetJSONValue(value, 0) == VE_OK);
        VString back;
        Require(back.FromJSONValue(value) == VE_OK);
        Require(Same(back, text));

        VString name;
        text.GetCleanJSName(name);
        Require(name.GetLength() <= text.GetLength() + 1);
        VString again(name);
        again.GetCleanJSName(again);
        Require(Same(again, name));
        (void)text.IsISODate();
        (void)text.IsNonAmbigousDate();
    }
    VTask::FlushErrors();
    return 0;
}
