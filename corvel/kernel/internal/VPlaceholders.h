// The filling of {name} placeholders of a text from the attributes of a value bag.
#pragma once

namespace corv {

class VString;
class VValueBag;

namespace internal {

/// Replaces each {name} placeholder of `ioText` by the text of the bag's attribute of that name (compared
/// exactly); a name the bag lacks is removed with `removeMissing`, else left. "{{" and "}}" are no
/// placeholders, nor are empty braces or braces holding a space; an inserted text is not scanned again.
/// Nothing for a null or empty bag or a text of fewer than 2 units.
void FillPlaceholders(VString& ioText, const VValueBag* bag, bool removeMissing);

} // namespace internal
} // namespace corv
