// The filling of {name} placeholders of a text from the attributes of a value bag.
#include "corvel/kernel/internal/VPlaceholders.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/text/VString.h"
#include "corvel/values/VValueSingle.h"

#include <algorithm>

namespace corv::internal {

// Scans the text once from left to right, with 1-based positions, and replaces each {name} by the
// bag's attribute of that name. Doubled braces are stepped over and stay doubled, and a span that
// is empty or contains a space is left alone. A null or empty bag returns at once, so
// removeMissing then removes nothing.
void FillPlaceholders(VString& ioText, const VValueBag* bag, bool removeMissing) {
    if (bag == nullptr || bag->IsEmpty() || ioText.GetLength() < 2)
        return;
    int32_t cursor = 1;
    int32_t length = ioText.GetLength();
    while (cursor < length) {
        const int32_t open = ioText.FindUniChar(u'{', std::min(std::max(cursor, 1), length));
        if (open == 0)
            break;
        cursor = open + 1;
        if (open + 1 < length && ioText.GetUniChar(open + 1) == u'{') {
            cursor = open + 2;
            continue;
        }
        const int32_t close = ioText.FindUniChar(u'}', open);
        if (close == 0)
            break;
        if (close + 1 < length && ioText.GetUniChar(close + 1) == u'}') {
            cursor = close + 2;
            continue;
        }
        bool isPlaceholder = close > open + 1;
        for (int32_t i = open + 1; isPlaceholder && i < close; ++i)
            isPlaceholder = ioText.GetUniChar(i) != u' ';
        // The cursor is just after the opening brace, so a later one inside the rejected span is
        // still found: "{a {name}" goes on to the brace at 4.
        if (!isPlaceholder)
            continue;
        VString name;
        ioText.GetSubString(open + 1, close - open - 1, name);
        const StPackedDictionaryKey key(name);
        const VValueSingle* value = key.GetKeyLength() != 0 ? bag->GetAttribute(key) : nullptr;
        if (value != nullptr) {
            VString text;
            value->GetString(text);
            ioText.Replace(text, open, close - open + 1);
            // Continues after the inserted text, so braces in a value are not expanded. In "Hi
            // {name}!" the span 4 to 9 becomes "Bob" and the cursor moves to 7.
            cursor = open + text.GetLength();
        } else if (removeMissing) {
            ioText.Remove(open, close - open + 1);
            cursor = open;
        }
        length = ioText.GetLength();
    }
}

} // namespace corv::internal
