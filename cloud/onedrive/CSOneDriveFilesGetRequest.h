#pragma once
// The bytes of one OneDrive file: "/v1.0/me/drive/items/<id>/content" (Graph
// answers with a redirect to a pre-authorised download address; see
// CSContentDownloadRequest).

#include "cloud/onedrive/CSOneDriveErrorResponseData.h"
#include "cloud/requests/CSContentDownloadRequest.h"

#include <optional>

namespace qv {

class CSOneDriveFilesGetRequest;

class CSOneDriveFilesGetRequestDelegate {
public:
    virtual ~CSOneDriveFilesGetRequestDelegate() = default;
    virtual void filesGetRequestDidFailWithConnectionError(CSOneDriveFilesGetRequest& request,
                                                           const RequestError& error) = 0;
    // errorData: for a JSON reply only; jsonError: that reply, or the body as
    // text, or null without a body.
    virtual void filesGetRequestDidFailWithStatus(CSOneDriveFilesGetRequest& request, uint64_t status,
                                                  const std::optional<CSOneDriveErrorResponseData>& errorData,
                                                  const QJsonValue& jsonError) = 0;
    virtual void filesGetRequestDidComplete(CSOneDriveFilesGetRequest& request, const QByteArray& data,
                                            const QString& ext) = 0;
    virtual void filesGetRequestActivityDidHappen(CSOneDriveFilesGetRequest& request) = 0;
};

class CSOneDriveFilesGetRequest final : public CSContentDownloadRequest {
public:
    explicit CSOneDriveFilesGetRequest(QString itemID) : itemID_(std::move(itemID)) {}

    const QString& itemID() const { return itemID_; }
    CSOneDriveFilesGetRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSOneDriveFilesGetRequestDelegate* delegate) { delegate_ = delegate; }
    void dispose() { delegate_ = nullptr; }

private:
    const char* alreadyRunningText() const override { return "OneDrive preview request connection is already running"; }
    const char* wrongCredentialsText() const override
    {
        return "OneDrive files get/export request requires access token credentials";
    }
    QString contentUrl() const override;
    void contentDidArrive(const QByteArray& data) override;
    void contentDidFailWithStatus(int status, const QJsonValue& rawReply, bool isJson) override;
    void contentDidFailWithConnectionError(const RequestError& error) override;
    void contentActivityDidHappen() override;

    QString itemID_;
    CSOneDriveFilesGetRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
