// Resource files: typed, numbered blocks of data of the classic resource fork, as far as the start-up uses them.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>

namespace corv {

/// A resource file. Resources are named by a four-character type given as text (a text whose code is 0 is no
/// type) and a 16-bit id or a name. Reference-counted.
///
/// Look-ups check, in this order: an open file ('corv' 201), an id within 16 bits ('corv' 402), a valid type
/// ('corv' 3).
class VResourceFile : public VObject, public IRefCountable {
public:
    /// The start-up and the end of the library call these; nothing to do: true.
    static bool Init();
    static void DeInit();

    /// A file is open.
    virtual bool IsValid() const = 0;
    /// Closes the file: 201 when none is open.
    virtual VError Close() = 0;
    /// The resource exists (the look-up succeeded and found it).
    virtual bool ResourceExists(const VString& type, int32_t id) const = 0;
    virtual bool ResourceExists(const VString& type, const VString& name) const = 0;
    /// The resource's size; `outSize` is 0 first. The look-up's error on failure.
    virtual VError GetResourceSize(const VString& type, int32_t id, int64_t& outSize) const = 0;
    /// The string of the "STR " resource `id`; false when absent.
    virtual bool GetString(VString& outText, int32_t id) const = 0;
    /// The `index`-th (1-based) string of the "STR#" list `listID`; false when absent.
    virtual bool GetString(VString& outText, int32_t listID, int32_t index) const = 0;
};

/// A resource file of the platform's resource manager, over a file already open elsewhere (the file is not
/// opened or closed here). On this platform no resource file is ever open, so such an object is invalid and
/// every look-up fails with 201.
class VMacResFile : public VResourceFile {
public:
    /// Over the open resource file `refNum`; a reference that names no open file gives an invalid object.
    explicit VMacResFile(int16_t refNum);
    ~VMacResFile() override;

    /// Look resources up through the whole resource chain instead of this file alone.
    void SetUseResourceChain(bool useChain) { fUseChain = useChain; }
    bool GetUseResourceChain() const { return fUseChain; }

    bool IsValid() const override;
    VError Close() override;
    bool ResourceExists(const VString& type, int32_t id) const override;
    bool ResourceExists(const VString& type, const VString& name) const override;
    VError GetResourceSize(const VString& type, int32_t id, int64_t& outSize) const override;
    bool GetString(VString& outText, int32_t id) const override;
    bool GetString(VString& outText, int32_t listID, int32_t index) const override;

private:
    /// The checks of a look-up by id (by name when `byName`): 0 when the platform is to be asked.
    VError _CheckLookUp(const VString& type, int32_t id, bool byName) const;

    int16_t fRefNum;
    bool fUseChain = false;
    bool fReadOnly = true;
};

} // namespace corv
