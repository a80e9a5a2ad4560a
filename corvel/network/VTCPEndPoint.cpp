// VTCPEndPoint: taking over a socket and giving it up.
#include "corvel/network/VTCPEndPoint.h"

#include "corvel/network/VSslDelegate.h"
#include "corvel/network/VTCPSelectIOPool.h"
#include "corvel/network/mac/XBsdTCPSocket.h"

namespace corv {

VTCPEndPoint::VTCPEndPoint(XBsdTCPSocket* socket) : VTCPEndPoint(socket, nullptr) {}

VTCPEndPoint::VTCPEndPoint(XBsdTCPSocket* socket, VTCPSelectIOPool* pool) : fSocket(socket), fPool(pool) {
    if (fPool != nullptr)
        fPool->Retain();
    if (fSocket != nullptr && fSocket->IsSSL())
        fSSLDelegate = fSocket->CreateAndGetSSLDelegate();
}

VTCPEndPoint::~VTCPEndPoint() {
    if (fSSLDelegate != nullptr) {
        fSSLDelegate->Shutdown();
        delete fSSLDelegate;
    }
    if (fSocket != nullptr) {
        if (fSocket->GetRawSocket() != -1)
            fSocket->Close(false);
        delete fSocket;
    }
    if (fPool != nullptr)
        fPool->Release();
}

int32_t VTCPEndPoint::GetRawSocket() const { return fSocket != nullptr ? fSocket->GetRawSocket() : -1; }

} // namespace corv
