#pragma once
// One page of the recursive listing of a Dropbox folder: the first page by
// path ("/2/files/list_folder"), every further page by the cursor of the page
// before ("/2/files/list_folder/continue"). Main thread only; the delegate
// (not owned) hears once per start and may destroy the request inside its
// call.

#include "cloud/dropbox/CSDropboxErrorResponseData.h"
#include "cloud/http/HttpHelpers.h"
#include "cloud/requests/CSJsonEndpointRequest.h"
#include "platform/core/RequestError.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

struct CSDropboxListFolderRequestData {
    bool recursive = false;
    QString path;

    HttpParams makeDictionary() const;
};

struct CSDropboxListFolderContinueRequestData {
    QString cursor;

    HttpParams makeDictionary() const;
};

// What the scan gets of one listed entry.
struct CSDropboxListFolderItemResponseData {
    bool isDir = false;
    uint64_t size = 0;
    QString pathDisplay;
};

// The entries of one page, handed out one by one.
class CSDropboxScannedItemDataEnumerator {
public:
    // path, is folder, size, read-only, modification time (seconds since
    // 1970, 0 when unknown); the block answers true to stop.
    using Block = std::function<bool(const QString& path, bool isFolder, uint64_t size, bool isReadOnly,
                                     double modTime)>;
    virtual ~CSDropboxScannedItemDataEnumerator() = default;
    virtual void enumerateItemsWithBlock(const Block& block) const = 0;
};

class CSDropboxListFolderResponseData final : public CSDropboxScannedItemDataEnumerator {
public:
    // Nothing unless the reply is a dictionary.
    static std::optional<CSDropboxListFolderResponseData> dataWithJsonResponse(const QJsonValue& response);

    const QString& cursor() const { return cursor_; }
    bool hasMore() const { return hasMore_; }
    const QJsonArray& entriesJsonArray() const { return entriesJsonArray_; }

    // Files and folders in the order listed; deleted entries and anything
    // else are skipped.
    void enumerateItemsWithBlock(const Block& block) const override;

private:
    QString cursor_;
    bool hasMore_ = false;
    QJsonArray entriesJsonArray_;
};

// "yyyy-MM-ddTHH:mm:ssZ" in GMT to seconds since 1970; 0 when it does not parse.
double DropboxServerModifiedTime(const QString& text);

class CSDropboxListFolderRequest;

class CSDropboxListFolderRequestDelegate {
public:
    virtual ~CSDropboxListFolderRequestDelegate() = default;
    virtual void listFolderRequestDidComplete(CSDropboxListFolderRequest& request,
                                              std::shared_ptr<const CSDropboxScannedItemDataEnumerator> enumerator,
                                              bool hasMore, const QString& cursor) = 0;
    // A status other than 200, or a 200 whose reply is no dictionary (then
    // status 0 and no headers).
    virtual void listFolderRequestDidFailWithAPIError(CSDropboxListFolderRequest& request,
                                                      const CSDropboxHttpErrorResponseData& apiError,
                                                      const QJsonValue& rawResponse) = 0;
    virtual void listFolderRequestDidFailWithConnectionError(CSDropboxListFolderRequest& request,
                                                             const RequestError& error) = 0;
};

inline constexpr const char* kCSDropboxListFolderRequestErrorDomain = "CSDropboxListFolderRequestError";

class CSDropboxListFolderRequest final : private CSJsonEndpointRequest {
public:
    // A path of "/" is the root, which the service names "".
    CSDropboxListFolderRequest(QString accessToken, QString rootID, const QString& path, QString cursor);
    ~CSDropboxListFolderRequest() override;
    CSDropboxListFolderRequest(const CSDropboxListFolderRequest&) = delete;
    CSDropboxListFolderRequest& operator=(const CSDropboxListFolderRequest&) = delete;

    void start();
    // No delegate call follows.
    void stop();

    const QString& path() const { return path_; }
    const QString& cursor() const { return cursor_; }
    CSDropboxListFolderRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSDropboxListFolderRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void endpointDidReply(const Reply& reply) override;
    void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) override;

    QString accessToken_;
    QString rootID_;
    QString path_;
    QString cursor_;
    CSDropboxListFolderRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
