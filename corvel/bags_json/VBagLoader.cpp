// VBagLoader and the bag key of identifiers.
#include "corvel/bags_json/VBagLoader.h"

#include "corvel/bags_json/VValueBag.h"

namespace corv {

namespace BagLoaderKeys {
const StBagKeyWithDefault<VUUID, VUUID> uuid("uuid", VUUID());
} // namespace BagLoaderKeys

VBagLoader::VBagLoader(bool regenerateIDs, uint32_t otherFlags)
    : fRegenerateIDs(regenerateIDs), fOtherFlags(otherFlags) {}

VBagLoader::~VBagLoader() = default;

bool VBagLoader::GetUUID(const VValueBag& bag, VUUID& out) {
    if (!fRegenerateIDs) {
        if (BagLoaderKeys::uuid.Get(&bag, out))
            return true;
        out.Regenerate();
        return false;
    }
    VUUID old;
    if (!BagLoaderKeys::uuid.Get(&bag, old)) {
        out.Regenerate();
        return false;
    }
    // A null identifier names no object, so its replacement is not recorded: two bags with null
    // identifiers get two different new ones. The result is still true because the attribute
    // exists.
    if (old.IsNull()) {
        out.Regenerate();
        return true;
    }
    auto found = fReplacements.find(old);
    if (found != fReplacements.end()) {
        out = found->second;
    } else {
        out.Regenerate();
        fReplacements.emplace(old, out);
    }
    return true;
}

bool VBagLoader::ResolveUUID(VUUID& io) const {
    if (!fRegenerateIDs)
        return true;
    auto found = fReplacements.find(io);
    // Replacements are recorded by GetUUID alone, so a reference can be resolved only after the
    // object it points to has been through GetUUID on this loader.
    if (found == fReplacements.end())
        return false;
    io = found->second;
    return true;
}

} // namespace corv
