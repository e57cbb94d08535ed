#pragma once
// The deletion of one Dropbox item by path ("/2/files/delete_v2"): the raw
// request the cloud deletion base runs once per item. It answers the base in
// the base's terms (CSDropboxDeletionRawErrorType). Main thread only; the
// delegate (not owned) hears once per start.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/deletion/CSDeletionRequestProtocol.h"
#include "cloud/dropbox/CSDropboxErrorResponseData.h"
#include "cloud/requests/CSJsonEndpointRequest.h"

#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

// A failed reply in the deletion base's terms: 4 token refused (401), 6 gone
// (path not found, which counts as deleted), 5 rate limited (429, 503), 1
// skipped (403), 2 internal server error, 3 any other error.
uint64_t CSDropboxDeletionRawErrorType(const CSDropboxHttpErrorResponseData& httpError, const QJsonValue& reply);

class CSDropboxDeleteV2Request final : public CSDeletionRawRequestProtocol, private CSJsonEndpointRequest {
public:
    CSDropboxDeleteV2Request(uint64_t requestTag, QString rootID, QString path);
    ~CSDropboxDeleteV2Request() override;
    CSDropboxDeleteV2Request(const CSDropboxDeleteV2Request&) = delete;
    CSDropboxDeleteV2Request& operator=(const CSDropboxDeleteV2Request&) = delete;

    // The credentials must be access-token credentials.
    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override;
    // No delegate call follows; the request may be started again.
    void stop() override;
    void dispose() override { delegate_ = nullptr; }
    bool isStarted() const override { return isConnectionRunning(); }
    uint64_t requestTag() const override { return requestTag_; }
    void setDelegate(CSDeletionRawRequestDelegate* delegate) override { delegate_ = delegate; }
    const QString& path() const { return path_; }

private:
    void endpointDidReply(const Reply& reply) override;
    void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) override;

    QString rootID_;
    QString path_;
    uint64_t requestTag_;
    CSDeletionRawRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
