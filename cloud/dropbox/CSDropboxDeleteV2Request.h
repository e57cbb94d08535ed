#pragma once
// The deletion of one Dropbox item by path ("/2/files/delete_v2"), one of the
// per-item requests that the deletion request runs in bunches. Main thread
// only; the delegate (not owned) hears once per start.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/dropbox/CSDropboxErrorResponseData.h"
#include "cloud/http/JsonConnection.h"
#include "platform/core/RequestError.h"

#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

class CSDropboxDeleteV2Request;

class CSDropboxDeleteV2RequestDelegate {
public:
    virtual ~CSDropboxDeleteV2RequestDelegate() = default;
    virtual void deleteV2RequestDidComplete(CSDropboxDeleteV2Request& request, bool isDeleted) = 0;
    virtual void deleteV2RequestDidFail(CSDropboxDeleteV2Request& request, const QJsonValue& error,
                                        const CSDropboxHttpErrorResponseData& httpError) = 0;
    virtual void deleteV2RequestDidFailWithConnectionError(CSDropboxDeleteV2Request& request,
                                                           const RequestError& error) = 0;
};

class CSDropboxDeleteV2Request final : private JsonConnectionDelegate {
public:
    CSDropboxDeleteV2Request(uint64_t requestTag, QString rootID, QString path);
    ~CSDropboxDeleteV2Request() override;
    CSDropboxDeleteV2Request(const CSDropboxDeleteV2Request&) = delete;
    CSDropboxDeleteV2Request& operator=(const CSDropboxDeleteV2Request&) = delete;

    // The credentials must be access-token credentials.
    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials);
    // No delegate call follows; the request may be started again.
    void stop();
    // Forgets the delegate.
    void dispose() { delegate_ = nullptr; }
    bool isStarted() const { return static_cast<bool>(connection_); }
    uint64_t requestTag() const { return requestTag_; }
    const QString& path() const { return path_; }

    CSDropboxDeleteV2RequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSDropboxDeleteV2RequestDelegate* delegate) { delegate_ = delegate; }

private:
    void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response) override;
    void connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                    const QByteArray& rawResponseData) override;

    QString rootID_;
    QString path_;
    std::unique_ptr<JsonConnection> connection_;
    uint64_t requestTag_;
    CSDropboxDeleteV2RequestDelegate* delegate_ = nullptr;
};

} // namespace qv
