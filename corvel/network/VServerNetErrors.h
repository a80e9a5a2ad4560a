// The error numbers of the network layer, component 'srvr'.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

namespace corv {

/// The component of every network-layer error.
constexpr uint32_t kSERVER_NET_SIGNATURE = FourCC("srvr");

/// A network-layer error ('srvr', number).
constexpr VError VE_SRVR(int32_t number) { return MakeVError(kSERVER_NET_SIGNATURE, number); }

/// The numbers the client side of the layer raises. The layer keeps no texts for them.
constexpr VError VE_SRVR_PROXY_SETTINGS_UNREADABLE = VE_SRVR(13);
constexpr VError VE_SRVR_CANNOT_LIST_INTERFACES = VE_SRVR(32);
constexpr VError VE_SRVR_TLS_NOT_INITIALIZED = VE_SRVR(38);
constexpr VError VE_SRVR_CIPHER_LIST_REJECTED = VE_SRVR(39);
constexpr VError VE_SRVR_TLS_CANNOT_INITIALIZE = VE_SRVR(40);
constexpr VError VE_SRVR_TLS_CANNOT_CREATE_CONNECTION = VE_SRVR(41);
constexpr VError VE_SRVR_TLS_READ_FAILED = VE_SRVR(42);
constexpr VError VE_SRVR_TLS_WRITE_FAILED = VE_SRVR(43);
/// A root or intermediate certificate was rejected, or a certificate could not be used on a connection.
constexpr VError VE_SRVR_CERTIFICATE_UNUSABLE = VE_SRVR(46);
/// One entry of the TLS library's error queue; its text is the parameter "p1".
constexpr VError VE_SRVR_TLS_LIBRARY_ERROR = VE_SRVR(49);
constexpr VError VE_SRVR_TIMEOUT = VE_SRVR(50);
/// The socket is gone: closed descriptor, reset connection.
constexpr VError VE_SRVR_SOCKET_GONE = VE_SRVR(51);
constexpr VError VE_SRVR_WOULD_BLOCK = VE_SRVR(52);
constexpr VError VE_SRVR_RECEIVE_FAILED = VE_SRVR(53);
constexpr VError VE_SRVR_SEND_FAILED = VE_SRVR(54);
constexpr VError VE_SRVR_FAMILY_NOT_SUPPORTED = VE_SRVR(55);
constexpr VError VE_SRVR_PEER_CLOSED = VE_SRVR(59);

/// The library's invalid-argument error ('corv', 3), as the layer raises it for bad texts and arguments.
constexpr VError VE_NET_INVALID_ARGUMENT = VE_CORV(3);
/// The library's access-refused error ('corv', 5), as a failed explicit TLS handshake raises it.
constexpr VError VE_NET_ACCESS_REFUSED = VE_CORV(5);

} // namespace corv
