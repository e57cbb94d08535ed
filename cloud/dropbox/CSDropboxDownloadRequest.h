#pragma once
// What a preview of a Dropbox file fetches, chosen by the file's extension
// (without regard to case): a JPEG thumbnail of an image, a PDF preview of a
// document, an HTML preview of a spreadsheet, or else the file itself; and the
// extension of what came back ("jpg", "pdf", "html", or none for the file).
// The raw request of the cloud preview base, answering in the base's terms:
// type 2 token refused (401), 3 not found, 4 internal server error, 1 any
// other error (with its status and reply), 0 a lost connection. Main thread
// only; the delegate (not owned) hears activity, then one ending per start.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/dropbox/CSDropboxDownloadConnection.h"
#include "cloud/dropbox/CSDropboxErrorResponseData.h"
#include "cloud/preview/CSPreviewRequestProtocol.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

enum CSDropboxDownloadRequestType : uint64_t {
    kCSDropboxDownloadFile = 0,
    kCSDropboxDownloadThumbnail = 1,
    kCSDropboxDownloadPdfPreview = 2,
    kCSDropboxDownloadHtmlPreview = 3,
};

// The request type for a path, by its extension's list.
uint64_t CSDropboxDownloadRequestTypeForPath(const QString& path);

class CSDropboxDownloadRequest final : public CSPreviewRawRequestProtocol,
                                       private CSDropboxDownloadConnectionDelegate {
public:
    CSDropboxDownloadRequest(QString path, QString rootID);
    ~CSDropboxDownloadRequest() override;
    CSDropboxDownloadRequest(const CSDropboxDownloadRequest&) = delete;
    CSDropboxDownloadRequest& operator=(const CSDropboxDownloadRequest&) = delete;

    // The credentials must be access-token credentials.
    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override;
    // No delegate call follows; the request may be started again.
    void stop() override;
    void dispose() override { delegate_ = nullptr; }
    void setDelegate(CSPreviewRawRequestDelegate* delegate) override { delegate_ = delegate; }
    // Thumbnails and rendered previews are made for the download.
    CSDownloadProgress downloadProgress() const override
    {
        return {connection_ ? connection_->receivedBytes() : 0, requestType_ == kCSDropboxDownloadFile};
    }
    bool isStarted() const { return static_cast<bool>(connection_); }

    const QString& path() const { return path_; }
    uint64_t requestType() const { return requestType_; }

private:
    void connectionDidComplete(CSDropboxDownloadConnection& connection, const QJsonValue& response,
                               const QByteArray& data) override;
    void connectionDidFail(CSDropboxDownloadConnection& connection, const QJsonValue& error, int status,
                           const QMap<QString, QString>& httpHeaders) override;
    void connectionDidFailWithConnectionError(CSDropboxDownloadConnection& connection,
                                              const RequestError& error) override;
    void connectionActivityDidHappen(CSDropboxDownloadConnection& connection) override;

    QString path_;
    QString rootID_;
    std::unique_ptr<CSDropboxDownloadConnection> connection_;
    uint64_t requestType_ = kCSDropboxDownloadFile;
    CSPreviewRawRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
