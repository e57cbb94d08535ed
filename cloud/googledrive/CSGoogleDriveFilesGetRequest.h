#pragma once
// The content of one Drive item for a preview: the file's bytes ("alt=media"),
// or, for a document native to Drive that has no bytes of its own, its PDF
// export. Redirects follow the connection's rules, so the token never reaches
// another origin.
//
// One run; main thread only; the delegate (cleared by dispose) hears activity
// for each response and piece of data, then one outcome.

#include "cloud/googledrive/CSGoogleDriveConnectionSlot.h"
#include "cloud/googledrive/CSGoogleDriveErrorResponseData.h"
#include "cloud/http/JsonConnection.h"
#include "platform/core/RequestError.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

class CSCredentials;
class CSGoogleDriveFilesGetRequest;

class CSGoogleDriveFilesGetRequestDelegate {
public:
    virtual ~CSGoogleDriveFilesGetRequestDelegate() = default;
    virtual void filesGetRequestActivityDidHappen(CSGoogleDriveFilesGetRequest& request) = 0;
    // ext: null for downloaded content, "pdf" for an export.
    virtual void filesGetRequestDidComplete(CSGoogleDriveFilesGetRequest& request, const QByteArray& data,
                                            const QString& ext) = 0;
    // Any status but 200: the error object when the body held one, and the
    // body as JSON or else as text.
    virtual void filesGetRequestDidFail(CSGoogleDriveFilesGetRequest& request, int status,
                                        const std::optional<CSGoogleDriveErrorResponseData>& errorData,
                                        const QJsonValue& response) = 0;
    virtual void filesGetRequestDidFailWithConnectionError(CSGoogleDriveFilesGetRequest& request,
                                                           const RequestError& error) = 0;
};

class CSGoogleDriveFilesGetRequest final : private JsonConnectionDelegate {
public:
    CSGoogleDriveFilesGetRequest(QString itemID, bool downloadable);
    ~CSGoogleDriveFilesGetRequest() override;
    CSGoogleDriveFilesGetRequest(const CSGoogleDriveFilesGetRequest&) = delete;
    CSGoogleDriveFilesGetRequest& operator=(const CSGoogleDriveFilesGetRequest&) = delete;

    // False (and nothing sent) without access-token credentials.
    bool startWithCredentials(const std::shared_ptr<CSCredentials>& credentials);
    void stop() { connection_.stop(); }
    void dispose() { delegate_ = nullptr; }

    const QString& itemID() const { return itemID_; }
    bool downloadable() const { return downloadable_; }
    uint64_t receivedBytes() const
    {
        return connection_.get() ? uint64_t(connection_.get()->receivedBytes()) : 0;
    }

    CSGoogleDriveFilesGetRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSGoogleDriveFilesGetRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response) override;
    void connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                    const QByteArray& rawResponseData) override;
    void connectionDidReceiveData(JsonConnection& connection) override;

    QString itemID_;
    bool downloadable_;
    CSGoogleDriveConnectionSlot connection_;
    CSGoogleDriveFilesGetRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
