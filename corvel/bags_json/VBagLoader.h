// VBagLoader: the identifiers of objects loaded from bags, kept or replaced by new ones.
#pragma once

#include "corvel/bags_json/VBagKey.h"
#include "corvel/kernel/VObject.h"
#include "corvel/values/VUUID.h"

#include <cstdint>
#include <map>

namespace corv {

class VValueBag;

namespace BagLoaderKeys {
/// "uuid": the identifier of the object a bag describes; the null identifier when absent.
extern const StBagKeyWithDefault<VUUID, VUUID> uuid;
} // namespace BagLoaderKeys

/// Loads the identifiers of objects described by bags. Without the regenerate-IDs flag each object keeps the
/// identifier its bag carries; with it, every identifier met is replaced by a new one, the same old identifier
/// always by the same new one, so that references between the loaded objects can be resolved.
class VBagLoader : public VObject {
public:
    /// `regenerateIDs` as above; `otherFlags` are kept for the callers and read by nothing here.
    explicit VBagLoader(bool regenerateIDs = false, uint32_t otherFlags = 0);
    ~VBagLoader() override;
    VBagLoader(const VBagLoader&) = delete;
    VBagLoader& operator=(const VBagLoader&) = delete;

    bool IsRegeneratingIDs() const { return fRegenerateIDs; }
    uint32_t GetOtherFlags() const { return fOtherFlags; }

    /// The identifier of the object `bag` describes, into `out`; true when the bag carries the attribute "uuid".
    /// Without the flag: the bag's identifier, or a new one when it has none. With the flag: a new identifier for
    /// an absent or null one, else the replacement of the bag's identifier (made and recorded on first meeting).
    bool GetUUID(const VValueBag& bag, VUUID& out);
    /// Without the flag, true and `io` unchanged. With it, `io` becomes its replacement and the result is true when
    /// one was recorded; else false and `io` unchanged.
    bool ResolveUUID(VUUID& io) const;

private:
    bool fRegenerateIDs;
    uint32_t fOtherFlags;
    std::map<VUUID, VUUID> fReplacements;
};

} // namespace corv
