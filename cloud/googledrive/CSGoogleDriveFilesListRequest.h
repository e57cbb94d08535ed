#pragma once
// One page of the Drive file listing (API v3 "files"): the whole drive, the
// trash, or the children of a set of folders merged into one query. A reply
// that says the user's rate limit was exceeded is repeated after the server's
// "Retry-After" (else 5 s), at most 10 times; the waits run on the clock given
// at construction.
//
// Main thread only. The delegate (cleared by its owner) hears one outcome per
// run, and a pause and a retry around each rate-limit wait.

#include "cloud/googledrive/CSGoogleDriveConnectionSlot.h"
#include "cloud/googledrive/CSGoogleDriveErrorResponseData.h"
#include "cloud/googledrive/CSGoogleDriveItemEnumerator.h"
#include "cloud/http/JsonConnection.h"
#include "cloud/timing/RetryTimer.h"
#include "platform/dispatch/Clock.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv {

struct CSGoogleDriveFilesListRequestData {
    QString pageToken;
    uint64_t pageSize = 1000;
    QString query;

    HttpParams makeDictionary() const;
    // The "q" of a listing: "trashed = true" for the trash (tag 1), the folders'
    // clauses joined by "or", or nothing (the whole drive).
    static QString queryForDirIDs(const QStringList& dirIDs, uint64_t parentTag);
    // A folder ID as a quoted string of the Drive query language: "\" and "'"
    // escaped, so an ID cannot change the query.
    static QString escapeQueryString(const QString& value);
};

// One page of the reply. Built on the main thread, read on the builder queue.
class CSGoogleDriveFilesListResponseData final : public CSGoogleDriveItemEnumerator {
public:
    // Null unless the reply is an object; orphanedOnly keeps only items without
    // parents or not owned by the user (the shared-with-me folder).
    static std::shared_ptr<const CSGoogleDriveFilesListResponseData> dataWithJsonResponse(const QJsonValue& response,
                                                                                          bool orphanedOnly);
    const QString& nextPageToken() const { return nextPageToken_; }
    void enumerateItemsWithBlock(const CSGoogleDriveItemBlock& block) const override;

    CSGoogleDriveFilesListResponseData(QString nextPageToken, QJsonArray items, bool orphanedOnly)
        : nextPageToken_(std::move(nextPageToken)), itemsJsonResponse_(std::move(items)), orphanedOnly_(orphanedOnly)
    {
    }

private:
    QString nextPageToken_;
    QJsonArray itemsJsonResponse_;
    bool orphanedOnly_ = false;
};

class CSGoogleDriveFilesListRequest;

class CSGoogleDriveFilesListRequestDelegate {
public:
    virtual ~CSGoogleDriveFilesListRequestDelegate() = default;
    virtual void filesListRequestDidFailWithConnectionError(CSGoogleDriveFilesListRequest& request,
                                                            const RequestError& error) = 0;
    // errorData is nothing when there was no error object (or a success reply
    // did not decode); the reply as it came.
    virtual void filesListRequestDidFailWithErrorData(CSGoogleDriveFilesListRequest& request,
                                                      const std::optional<CSGoogleDriveErrorResponseData>& errorData,
                                                      const QJsonValue& response) = 0;
    virtual void filesListRequestDidComplete(CSGoogleDriveFilesListRequest& request,
                                             std::shared_ptr<const CSGoogleDriveFilesListResponseData> items,
                                             const QString& nextPageToken) = 0;
    virtual void filesListRequestDidPause(CSGoogleDriveFilesListRequest&) {}
    virtual void filesListRequestDidRetry(CSGoogleDriveFilesListRequest&) {}
};

inline constexpr const char* kCSGoogleDriveFilesListRequestErrorDomain = "CSGoogleDriveFilesListRequestError";

class CSGoogleDriveFilesListRequest final : private JsonConnectionDelegate, private RetryTimerDelegate {
public:
    static constexpr double kRateLimitDefaultWait = 5.0;
    static constexpr uint64_t kRateLimitRetryCount = 10;

    CSGoogleDriveFilesListRequest(QStringList dirIDs, uint64_t parentTag, bool isTopmostDirectory, QString pageToken,
                                  dispatch::Clock& clock = dispatch::Clock::system());
    ~CSGoogleDriveFilesListRequest() override;
    CSGoogleDriveFilesListRequest(const CSGoogleDriveFilesListRequest&) = delete;
    CSGoogleDriveFilesListRequest& operator=(const CSGoogleDriveFilesListRequest&) = delete;

    void startWithAccessToken(const QString& accessToken);
    // Stops the connection and any rate-limit wait.
    void stop();

    const QStringList& dirIDs() const { return dirIDs_; }
    uint64_t parentTag() const { return parentTag_; }
    bool isTopmostDirectory() const { return isTopmostDirectory_; }
    const QString& pageToken() const { return pageToken_; }
    JsonConnection* connection() const { return connection_.get(); }
    bool isWaitingToRetry() const { return retryTimer_ && retryTimer_->isRunning(); }
    // The query parameters of the page.
    HttpParams makeParams() const;

    CSGoogleDriveFilesListRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSGoogleDriveFilesListRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response) override;
    void connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                    const QByteArray& rawResponseData) override;
    void retryTimerDidFire(RetryTimer& timer) override;

    QStringList dirIDs_;
    uint64_t parentTag_;
    QString accessToken_;
    QString pageToken_;
    CSGoogleDriveConnectionSlot connection_;
    bool isTopmostDirectory_;
    std::unique_ptr<RetryTimer> retryTimer_;
    dispatch::Clock& clock_;
    CSGoogleDriveFilesListRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
