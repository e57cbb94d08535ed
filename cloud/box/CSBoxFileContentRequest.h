#pragma once
// The bytes of one Box file: "/2.0/files/<id>/content" (Box answers with a
// redirect to its download host; see CSContentDownloadRequest).

#include "cloud/box/CSBoxErrorResponseData.h"
#include "cloud/requests/CSContentDownloadRequest.h"

#include <optional>

namespace qv {

class CSBoxFileContentRequest;

class CSBoxFileContentRequestDelegate {
public:
    virtual ~CSBoxFileContentRequestDelegate() = default;
    virtual void fileContentRequestDidFailWithConnectionError(CSBoxFileContentRequest& request,
                                                              const RequestError& error) = 0;
    // errorData: for a JSON reply only; jsonError: that reply, or the body as
    // text, or null without a body.
    virtual void fileContentRequestDidFailWithStatus(CSBoxFileContentRequest& request, uint64_t status,
                                                     const std::optional<CSBoxErrorResponseData>& errorData,
                                                     const QJsonValue& jsonError) = 0;
    // ext: the file's extension, when the service names one (Box does not).
    virtual void fileContentRequestDidComplete(CSBoxFileContentRequest& request, const QByteArray& data,
                                               const QString& ext) = 0;
    virtual void fileContentRequestActivityDidHappen(CSBoxFileContentRequest& request) = 0;
};

class CSBoxFileContentRequest final : public CSContentDownloadRequest {
public:
    explicit CSBoxFileContentRequest(QString itemID) : itemID_(std::move(itemID)) {}

    const QString& itemID() const { return itemID_; }
    CSBoxFileContentRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSBoxFileContentRequestDelegate* delegate) { delegate_ = delegate; }
    void dispose() { delegate_ = nullptr; }

private:
    const char* alreadyRunningText() const override { return "Box preview request connection is already running"; }
    const char* wrongCredentialsText() const override
    {
        return "Box files/content request requires access token credentials";
    }
    QString contentUrl() const override;
    void contentDidArrive(const QByteArray& data) override;
    void contentDidFailWithStatus(int status, const QJsonValue& rawReply, bool isJson) override;
    void contentDidFailWithConnectionError(const RequestError& error) override;
    void contentActivityDidHappen() override;

    QString itemID_;
    CSBoxFileContentRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
