// VTCPEndPoint: the reference-counted TCP connection object of the server-side machinery.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VObject.h"

#include <cstdint>

namespace corv {

class VSslDelegate;
class VTCPSelectIOPool;
class XBsdTCPSocket;

/// One TCP connection: the socket it owns and, for TLS, the delegate it owns, with the select I/O pool
/// it may hand its waits to (retained). What the select I/O reactor needs of it: its descriptor, its TLS
/// delegate, and its life, which a watch keeps by holding a reference.
///
/// Reference-counted: a new endpoint has the count 1, its creator's.
class VTCPEndPoint : public VObject, public IRefCountable {
public:
    /// Takes over the socket (which may be null); a TLS socket's delegate comes from the socket.
    explicit VTCPEndPoint(XBsdTCPSocket* socket);
    /// The same with a pool, which is retained.
    VTCPEndPoint(XBsdTCPSocket* socket, VTCPSelectIOPool* pool);
    VTCPEndPoint(const VTCPEndPoint&) = delete;
    VTCPEndPoint& operator=(const VTCPEndPoint&) = delete;

    /// The socket's descriptor, -1 without a socket.
    int32_t GetRawSocket() const;
    /// The TLS delegate (borrowed), or null.
    VSslDelegate* GetSSLDelegate() const { return fSSLDelegate; }
    /// The pool (borrowed), or null.
    VTCPSelectIOPool* GetSelectIOPool() const { return fPool; }

protected:
    /// Sends the TLS close notification, closes and deletes the socket, deletes the delegate and
    /// releases the pool.
    ~VTCPEndPoint() override;

private:
    XBsdTCPSocket* fSocket;
    VTCPSelectIOPool* fPool;
    VSslDelegate* fSSLDelegate = nullptr;
};

} // namespace corv
