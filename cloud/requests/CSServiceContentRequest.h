#pragma once
// The bytes of one file of Box or OneDrive (S, a service description such as
// CSBoxService) for a preview: S::contentUrl names the address; a reply other
// than 200 is passed on with S's error data when it is JSON. The services'
// named classes (CSBoxFileContentRequest, CSOneDriveFilesGetRequest) are this
// template and nothing more.
//
// Main thread only; each delegate call is the request's last act.

#include "cloud/requests/CSContentDownloadRequest.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace qv {

template <class S>
class CSServiceContentRequest;

template <class S>
class CSServiceContentRequestDelegate {
public:
    virtual ~CSServiceContentRequestDelegate() = default;
    // The connection's own error.
    virtual void contentRequestDidFailWithConnectionError(CSServiceContentRequest<S>& request,
                                                          const RequestError& error) = 0;
    // errorData: for a JSON reply only; jsonError: that reply, or the body as
    // text, or null without a body.
    virtual void contentRequestDidFailWithStatus(CSServiceContentRequest<S>& request, uint64_t status,
                                                 const std::optional<typename S::ErrorData>& errorData,
                                                 const QJsonValue& jsonError) = 0;
    // ext: the file's extension, when the service names one (these do not).
    virtual void contentRequestDidComplete(CSServiceContentRequest<S>& request, const QByteArray& data,
                                           const QString& ext) = 0;
    virtual void contentRequestActivityDidHappen(CSServiceContentRequest<S>& request) = 0;
};

template <class S>
class CSServiceContentRequest : public CSContentDownloadRequest {
public:
    explicit CSServiceContentRequest(QString itemID) : itemID_(std::move(itemID)) {}

    const QString& itemID() const { return itemID_; }
    CSServiceContentRequestDelegate<S>* delegate() const { return delegate_; }
    void setDelegate(CSServiceContentRequestDelegate<S>* delegate) { delegate_ = delegate; }
    void dispose() { delegate_ = nullptr; }

private:
    const char* alreadyRunningText() const override { return S::kContentAlreadyRunning; }
    const char* wrongCredentialsText() const override { return S::kContentWrongCredentials; }
    QString contentUrl() const override { return S::contentUrl(itemID_); }
    void contentDidArrive(const QByteArray& data) override
    {
        if (auto* delegate = delegate_)
            delegate->contentRequestDidComplete(*this, data, QString());
    }
    void contentDidFailWithStatus(int status, const QJsonValue& rawReply, bool isJson) override
    {
        std::optional<typename S::ErrorData> errorData;
        if (isJson)
            errorData = S::ErrorData::dataWithJsonResponse(rawReply, uint64_t(status));
        if (auto* delegate = delegate_)
            delegate->contentRequestDidFailWithStatus(*this, uint64_t(status), errorData, rawReply);
    }
    void contentDidFailWithConnectionError(const RequestError& error) override
    {
        if (auto* delegate = delegate_)
            delegate->contentRequestDidFailWithConnectionError(*this, error);
    }
    void contentActivityDidHappen() override
    {
        if (auto* delegate = delegate_)
            delegate->contentRequestActivityDidHappen(*this);
    }

    QString itemID_;
    CSServiceContentRequestDelegate<S>* delegate_ = nullptr;
};

} // namespace qv
