// The error numbers of the network layer, component 'srvr'.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

namespace corv {

/// The component of every network-layer error.
constexpr uint32_t kSERVER_NET_SIGNATURE = FourCC("srvr");

/// A network-layer error ('srvr', number).
[[nodiscard]] constexpr VError VE_SRVR(int32_t number) { return MakeVError(kSERVER_NET_SIGNATURE, number); }

/// The numbers the layer raises. The layer keeps no texts for them.
/// A select read failed, a pending socket error was found, or a watch callback refused the data.
constexpr VError VE_SRVR_READ_FAILED = VE_SRVR(1);
/// A write on a TCP endpoint failed.
constexpr VError VE_SRVR_WRITE_FAILED = VE_SRVR(2);
/// The connection is lost: the peer closed it during a select read, or the socket was taken away.
constexpr VError VE_SRVR_CONNECTION_LOST = VE_SRVR(3);
/// An endpoint read or write would block: no data within the allowed time.
constexpr VError VE_SRVR_ENDPOINT_WOULD_BLOCK = VE_SRVR(5);
constexpr VError VE_SRVR_ALREADY_REGISTERED_FOR_READING = VE_SRVR(6);
constexpr VError VE_SRVR_NOT_REGISTERED = VE_SRVR(7);
constexpr VError VE_SRVR_HANDLER_FULL = VE_SRVR(8);
/// A required argument is missing or invalid.
constexpr VError VE_SRVR_INVALID_ARGUMENT = VE_SRVR(9);
/// An endpoint cannot be used: it has no socket.
constexpr VError VE_SRVR_ENDPOINT_UNUSABLE = VE_SRVR(10);
constexpr VError VE_SRVR_PROXY_SETTINGS_UNREADABLE = VE_SRVR(13);
/// The session (or the postpone delegate) of an endpoint is not found.
constexpr VError VE_SRVR_SESSION_NOT_FOUND = VE_SRVR(14);
/// A postponed endpoint is not found.
constexpr VError VE_SRVR_POSTPONED_NOT_FOUND = VE_SRVR(15);
/// No endpoint or no socket where one is required.
constexpr VError VE_SRVR_NO_ENDPOINT = VE_SRVR(16);
/// The deadline of a select read passed.
constexpr VError VE_SRVR_READ_TIMEOUT = VE_SRVR(17);
/// An endpoint write timed out.
constexpr VError VE_SRVR_WRITE_TIMEOUT = VE_SRVR(18);
/// A keep-alive exchange got another answer than the expected one.
constexpr VError VE_SRVR_KEEP_ALIVE_FAILED = VE_SRVR(19);
constexpr VError VE_SRVR_MULTICAST_FAILED = VE_SRVR(21);
constexpr VError VE_SRVR_ALREADY_WATCHED = VE_SRVR(22);
/// The peer closed the connection of an endpoint.
constexpr VError VE_SRVR_CLOSED_BY_PEER = VE_SRVR(23);
/// Ends the retries of an endpoint's restore when a postpone delegate answers it.
constexpr VError VE_SRVR_RESTORE_ENDED = VE_SRVR(24);
/// A client connection could not be opened.
constexpr VError VE_SRVR_CANNOT_CONNECT = VE_SRVR(30);
constexpr VError VE_SRVR_CANNOT_LIST_INTERFACES = VE_SRVR(32);
constexpr VError VE_SRVR_TLS_NOT_INITIALIZED = VE_SRVR(38);
constexpr VError VE_SRVR_CIPHER_LIST_REJECTED = VE_SRVR(39);
constexpr VError VE_SRVR_TLS_CANNOT_INITIALIZE = VE_SRVR(40);
constexpr VError VE_SRVR_TLS_CANNOT_CREATE_CONNECTION = VE_SRVR(41);
constexpr VError VE_SRVR_TLS_READ_FAILED = VE_SRVR(42);
constexpr VError VE_SRVR_TLS_WRITE_FAILED = VE_SRVR(43);
/// An RSA private-key encryption failed (the number of a failed TLS write).
constexpr VError VE_SRVR_RSA_ENCRYPTION_FAILED = VE_SRVR(43);
constexpr VError VE_SRVR_CERTIFICATE_REJECTED = VE_SRVR(45);
/// A root or intermediate certificate was rejected, or a certificate could not be used on a connection.
constexpr VError VE_SRVR_CERTIFICATE_UNUSABLE = VE_SRVR(46);
constexpr VError VE_SRVR_PRIVATE_KEY_REJECTED = VE_SRVR(47);
/// A private key could not be used on a connection.
constexpr VError VE_SRVR_PRIVATE_KEY_UNUSABLE = VE_SRVR(48);
/// One entry of the TLS library's error queue; its text is the parameter "p1".
constexpr VError VE_SRVR_TLS_LIBRARY_ERROR = VE_SRVR(49);
constexpr VError VE_SRVR_TIMEOUT = VE_SRVR(50);
/// The socket is gone: closed descriptor, reset connection.
constexpr VError VE_SRVR_SOCKET_GONE = VE_SRVR(51);
constexpr VError VE_SRVR_WOULD_BLOCK = VE_SRVR(52);
constexpr VError VE_SRVR_RECEIVE_FAILED = VE_SRVR(53);
constexpr VError VE_SRVR_SEND_FAILED = VE_SRVR(54);
constexpr VError VE_SRVR_FAMILY_NOT_SUPPORTED = VE_SRVR(55);
/// A connection could not be promoted to TLS.
constexpr VError VE_SRVR_TLS_CANNOT_PROMOTE = VE_SRVR(56);
/// A key or certificate file is missing, or no intermediate certificate file of a folder could be loaded.
constexpr VError VE_SRVR_MATERIAL_FILE_MISSING = VE_SRVR(58);
constexpr VError VE_SRVR_PEER_CLOSED = VE_SRVR(59);
constexpr VError VE_SRVR_BROADCAST_FAILED = VE_SRVR(66);
constexpr VError VE_SRVR_DH_PARAMS_UNREADABLE = VE_SRVR(67);
constexpr VError VE_SRVR_DH_PARAMS_NOT_GENERATED = VE_SRVR(68);
/// A lock could not be taken.
constexpr VError VE_SRVR_LOCK_FAILED = VE_SRVR(101);

/// The library's invalid-argument error ('corv', 3), as the layer raises it for bad texts and arguments.
constexpr VError VE_NET_INVALID_ARGUMENT = VE_CORV(3);
/// The library's access-refused error ('corv', 5), as a failed explicit TLS handshake raises it.
constexpr VError VE_NET_ACCESS_REFUSED = VE_CORV(5);

} // namespace corv
