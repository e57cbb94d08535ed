#pragma once
// The deletion of one item of a service by its identifier: one DELETE without
// a body. 200 and 204 count as done; any other status goes to the subclass
// with the reply's "Retry-After" as the wait (0 without one).
//
// Main thread only; handlers are called last.

#include "cloud/requests/CSJsonEndpointRequest.h"

#include <cstdint>
#include <memory>

namespace qv {

class CSCredentials;

class CSItemDeleteRequest : public CSJsonEndpointRequest {
public:
    // The access token of access-token credentials; other credentials send none.
    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials);
    void stop() { stopConnection(); }
    bool isStarted() const { return isConnectionRunning(); }

    uint64_t requestTag() const { return requestTag_; }
    const QString& itemID() const { return itemID_; }

protected:
    CSItemDeleteRequest(uint64_t requestTag, QString itemID)
        : requestTag_(requestTag), itemID_(std::move(itemID))
    {
    }

    virtual const char* alreadyRunningText() const = 0;
    virtual QString deleteUrl() const = 0;

    virtual void deleteDidComplete() = 0;
    virtual void deleteDidFailWithStatus(const Reply& reply, double waitTime) = 0;
    virtual void deleteDidFailWithConnectionError(const RequestError& error) = 0;

private:
    void endpointDidReply(const Reply& reply) override;
    void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) override;

    uint64_t requestTag_;
    QString itemID_;
};

} // namespace qv
