// VResourceIterator and its platform and generic forms: walking the resources of one type of a resource file.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <vector>

namespace corv {

class VResourceFile;
struct OpaqueHandle;

/// A bidirectional iterator over items of type T, with 1-based positions.
template <class T> class VIteratorOf : public VObject {
public:
    virtual T Next() = 0;
    virtual T Previous() = 0;
    virtual T Current() = 0;
    virtual T First() = 0;
    virtual T Last() = 0;
    /// Moves to `position`; false (staying) for a position outside the items.
    virtual bool SetPos(int32_t position) = 0;
    virtual int32_t GetPos() const = 0;
    virtual void SetCurrent(T item) = 0;
};

/// Walks the resources of one type of a file, in the file's order. Every resource returned is a copy of its
/// bytes in a new handle of the library's memory manager, which the caller disposes of; null outside the list
/// or when it cannot be read. An iterator holds no reference on its file and must not outlive it.
///
/// First and Last move to the first or last resource (to 0 when there is none). Next at the last one or beyond
/// returns null and stays; Previous at 0 or beyond the last returns null and stays, and when it reaches 0 it
/// returns null too. Current is null outside 1 to the count.
class VResourceIterator : public VIteratorOf<OpaqueHandle*> {
public:
    OpaqueHandle* Next() override;
    OpaqueHandle* Previous() override;
    OpaqueHandle* Current() override;
    OpaqueHandle* First() override;
    OpaqueHandle* Last() override;
    bool SetPos(int32_t position) override;
    int32_t GetPos() const override { return fPosition; }
    /// Does nothing: the iterator reads, it does not write.
    void SetCurrent(OpaqueHandle* item) override;
    /// The id of the resource at the position; 0 outside the list.
    virtual int32_t GetCurrentResourceID() const;
    /// The name of the resource at the position (emptied first; empty outside the list).
    virtual void GetCurrentResourceName(VString& outName) const;

protected:
    /// `loaded`: the ids are known already (the position is then 0), else they are read on first use (the position
    /// is -1 until then).
    explicit VResourceIterator(bool loaded);

    /// Reads the ids of the type into fIDs.
    virtual void _Load() = 0;
    /// The resource of the id, a new handle or null.
    virtual OpaqueHandle* _Resource(int32_t id) const = 0;
    virtual void _Name(int32_t id, VString& outName) const = 0;

    std::vector<int32_t> fIDs;

private:
    void _EnsureLoaded();
    int32_t _Count() const { return int32_t(fIDs.size()); }
    OpaqueHandle* _At(int32_t position) const;

    int32_t fPosition;
};

/// The resources of a type of a file of this platform's resource manager, by its reference number; the ids
/// are read on first use.
class VMacResourceIterator : public VResourceIterator {
public:
    VMacResourceIterator(int16_t refNum, bool useChain, uint32_t type);

    /// The chain flag of the file it was made for; this platform has no chain, so it changes nothing.
    bool GetUseResourceChain() const { return fUseChain; }

protected:
    void _Load() override;
    OpaqueHandle* _Resource(int32_t id) const override;
    void _Name(int32_t id, VString& outName) const override;

private:
    int16_t fRefNum;
    bool fUseChain;
    uint32_t fType;
};

/// The resources of a type of any resource file, through its operations; the ids are taken once, when it is made.
class VClassicResourceIterator : public VResourceIterator {
public:
    VClassicResourceIterator(const VResourceFile& file, const VString& type);

protected:
    void _Load() override;
    OpaqueHandle* _Resource(int32_t id) const override;
    void _Name(int32_t id, VString& outName) const override;

private:
    const VResourceFile& fFile;
    VString fType;
};

} // namespace corv
