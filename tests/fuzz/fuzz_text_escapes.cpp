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
#include <cstdlib>

namespace {

bool Same(const corv::VString& a, const corv::VString& b) { return a.EqualToStringRaw(b); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::StartLibraryWithTasksForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corv;
    if (size < 1 || size > 1 << 16)
        return 0;
    const uint8_t pick = data[0];
    // Raw units too (bit 0x80): lone surrogates and zero units, which UTF-8 text cannot hold.
    const VString text = test::TextOfInput(data + 1, size - 1, (pick & 0x80) != 0);

    // XML: the escape reads back, with and without the controls; the reading of any text never grows it.
    {
        VString escaped(text);
        escaped.TranscodeToXML((pick & 0x01) != 0);
        test::Check(escaped.GetLength() >= text.GetLength());
        VString back(escaped);
        back.TranscodeFromXML();
        test::Check(Same(back, text));

        VString form;
        text.GetXMLString(form, 0);
        VString read;
        test::Check(read.FromXMLString(form));
        test::Check(Same(read, text));

        VString decoded(text);
        decoded.TranscodeFromXML();
        test::Check(decoded.GetLength() <= text.GetLength());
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
                test::Check(form.GetLength() >= 2 && form.GetUniChar(1) == u'"' &&
                            form.GetUniChar(form.GetLength()) == u'"');
                inner.FromUniString(form.GetCPointer() + 1, form.GetLength() - 2);
            }
            VString back;
            test::Check(back.FromJSONString(inner, options & internal::kJSONNoEscape) == VE_OK);
            test::Check(Same(back, text));

            VString appended("prefix");
            test::Check(internal::AppendJSONStringForm(text.GetCPointer(), text.GetLength(), options, appended) ==
                        VE_OK);
            test::Check(appended.GetLength() == 6 + form.GetLength());
            VString tail;
            test::Check(tail.FromUniString(appended.GetCPointer() + 6, appended.GetLength() - 6));
            test::Check(Same(tail, form));

            // The form appended to the string it is made of.
            VString self(text);
            test::Check(internal::AppendJSONStringForm(self.GetCPointer(), self.GetLength(), options, self) == VE_OK);
            test::Check(self.GetLength() == text.GetLength() + form.GetLength());
        }

        VString read;
        test::Check(read.FromJSONString(text, 0) == VE_OK);
        test::Check(read.GetLength() <= text.GetLength());
        VString inPlace(text);
        test::Check(inPlace.FromJSONString(inPlace, 0) == VE_OK);
        test::Check(Same(inPlace, read));
    }

    // The exchange with JSON values, the script name and the shapes.
    {
        VJSONValue value;
        test::Check(text.GetJSONValue(value, 0) == VE_OK);
        VString back;
        test::Check(back.FromJSONValue(value) == VE_OK);
        test::Check(Same(back, text));

        VString name;
        text.GetCleanJSName(name);
        test::Check(name.GetLength() <= text.GetLength() + 1);
        VString again(name);
        again.GetCleanJSName(again);
        test::Check(Same(again, name));
        (void)text.IsISODate();
        (void)text.IsNonAmbigousDate();
    }
    VTask::FlushErrors();
    return 0;
}
