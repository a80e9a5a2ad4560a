// The TCP client socket of this platform, under the name that code outside the network layer uses.
#pragma once

#include "corvel/network/mac/XBsdTCPSocket.h"

namespace corv {

/// The platform's TCP client socket: connected by name under the IP policy, read and written with waits, and put
/// under TLS. Code outside the network layer names it so and includes this header, never the back end's own.
using VTCPClientSocket = XBsdTCPSocket;

} // namespace corv
