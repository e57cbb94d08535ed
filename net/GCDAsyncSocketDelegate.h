#pragma once
// What a GCDAsyncSocket tells its owner. Every method has an empty default;
// a delegate overrides what it needs. Calls arrive on the socket's delegate
// queue, in the order the socket produced them, and the socket keeps the
// delegate alive for the length of each call (it holds it weakly otherwise).

#include "net/TLSSettings.h"
#include "platform/core/RequestError.h"
#include "platform/dispatch/Queue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qv {

class GCDAsyncSocket;

class GCDAsyncSocketDelegate {
public:
    virtual ~GCDAsyncSocketDelegate() = default;

    // The queue of the socket about to be made for an accepted connection; a
    // null queue gives it a private one.
    virtual dispatch::Queue newSocketQueueForConnectionFromAddress(const std::vector<uint8_t>& address,
                                                                   GCDAsyncSocket* sock)
    {
        (void)address;
        (void)sock;
        return {};
    }
    // The receiver must keep newSocket (it is not kept otherwise).
    virtual void socketDidAcceptNewSocket(GCDAsyncSocket* sock, const std::shared_ptr<GCDAsyncSocket>& newSocket)
    {
        (void)sock;
        (void)newSocket;
    }
    virtual void socketDidConnectToHost(GCDAsyncSocket* sock, const std::string& host, uint16_t port)
    {
        (void)sock;
        (void)host;
        (void)port;
    }
    virtual void socketDidConnectToUrl(GCDAsyncSocket* sock, const std::string& path)
    {
        (void)sock;
        (void)path;
    }
    // data is valid for the call only; copy what must be kept.
    virtual void socketDidReadData(GCDAsyncSocket* sock, std::span<const uint8_t> data, int64_t tag)
    {
        (void)sock;
        (void)data;
        (void)tag;
    }
    virtual void socketDidReadPartialDataOfLength(GCDAsyncSocket* sock, uint64_t partialLength, int64_t tag)
    {
        (void)sock;
        (void)partialLength;
        (void)tag;
    }
    virtual void socketDidWriteDataWithTag(GCDAsyncSocket* sock, int64_t tag)
    {
        (void)sock;
        (void)tag;
    }
    virtual void socketDidWritePartialDataOfLength(GCDAsyncSocket* sock, uint64_t partialLength, int64_t tag)
    {
        (void)sock;
        (void)partialLength;
        (void)tag;
    }
    // Seconds to extend the read or write by; 0 or less ends it with a time-out.
    virtual double socketShouldTimeoutReadWithTag(GCDAsyncSocket* sock, int64_t tag, double elapsed,
                                                  uint64_t bytesDone)
    {
        (void)sock;
        (void)tag;
        (void)elapsed;
        (void)bytesDone;
        return 0;
    }
    virtual double socketShouldTimeoutWriteWithTag(GCDAsyncSocket* sock, int64_t tag, double elapsed,
                                                   uint64_t bytesDone)
    {
        (void)sock;
        (void)tag;
        (void)elapsed;
        (void)bytesDone;
        return 0;
    }
    // Half duplex: the peer closed its side; the socket stays open for writing.
    virtual void socketDidCloseReadStream(GCDAsyncSocket* sock) { (void)sock; }
    // The socket closed; error is null for a requested close. sock is null
    // when the socket closed because it was being destroyed.
    virtual void socketDidDisconnect(GCDAsyncSocket* sock, const std::shared_ptr<const RequestError>& error)
    {
        (void)sock;
        (void)error;
    }
    virtual void socketDidSecure(GCDAsyncSocket* sock) { (void)sock; }
    // Manual trust evaluation: a delegate that evaluates trust answers true
    // and calls completionHandler(trusted) later, from any thread, once. The
    // default answers false: the upgrade then fails.
    virtual bool socketDidReceiveTrust(GCDAsyncSocket* sock, const std::shared_ptr<const TLSTrust>& trust,
                                       std::function<void(bool)> completionHandler)
    {
        (void)sock;
        (void)trust;
        (void)completionHandler;
        return false;
    }
};

} // namespace qv
