#pragma once
// Deletes one Drive item the way its place in the tree asks for:
// - a copy of an item that sits in several folders leaves only its folder
//   (PATCH with "removeParents"), the other copies stay;
// - an item shared with the user loses the user's permission (DELETE on
//   ".../permissions/<permission ID>"), it stays with its owner;
// - anything else is deleted (DELETE).
//
// One run; main thread only; the delegate (cleared by dispose) hears once.

#include "cloud/googledrive/CSGoogleDriveConnectionSlot.h"
#include "cloud/googledrive/CSGoogleDriveErrorResponseData.h"
#include "cloud/http/JsonConnection.h"
#include "platform/core/RequestError.h"

#include <QString>

#include <memory>
#include <optional>

namespace qv {

class CSCredentials;
class CSGoogleDriveFilesDeleteRequest;

class CSGoogleDriveFilesDeleteRequestDelegate {
public:
    virtual ~CSGoogleDriveFilesDeleteRequestDelegate() = default;
    virtual void filesDeleteRequestDidComplete(CSGoogleDriveFilesDeleteRequest& request) = 0;
    // errorData is nothing when the reply carried no error object; waitTime is
    // the reply's "Retry-After" in seconds (0 without one).
    virtual void filesDeleteRequestDidFailWithErrorData(CSGoogleDriveFilesDeleteRequest& request,
                                                        const std::optional<CSGoogleDriveErrorResponseData>& errorData,
                                                        double waitTime) = 0;
    virtual void filesDeleteRequestDidFailWithConnectionError(CSGoogleDriveFilesDeleteRequest& request,
                                                              const RequestError& error) = 0;
    // The item is still there for the user (the reason says why): it was not deleted.
    virtual void filesDeleteRequestDidKeepItem(CSGoogleDriveFilesDeleteRequest& request, const QString& reason) = 0;
};

inline constexpr const char* kCSGoogleDriveFilesDeleteRequestErrorDomain = "CSGoogleDriveFilesDeleteRequestError";

class CSGoogleDriveFilesDeleteRequest final : private JsonConnectionDelegate {
public:
    CSGoogleDriveFilesDeleteRequest(uint64_t requestTag, QString itemID, QString parentID, bool multiParent,
                                    bool sharedWithMe, QString permissionID);
    ~CSGoogleDriveFilesDeleteRequest() override;
    CSGoogleDriveFilesDeleteRequest(const CSGoogleDriveFilesDeleteRequest&) = delete;
    CSGoogleDriveFilesDeleteRequest& operator=(const CSGoogleDriveFilesDeleteRequest&) = delete;

    // Without access-token credentials the request goes without a token (and
    // the service refuses it).
    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials);
    void stop() { connection_.stop(); }
    bool isStarted() const { return connection_.isRunning(); }
    void dispose() { delegate_ = nullptr; }

    uint64_t requestTag() const { return requestTag_; }
    const QString& itemID() const { return itemID_; }

    // The address and method startWithCredentials uses.
    QString requestUrl() const;
    uint64_t requestMethod() const;

    CSGoogleDriveFilesDeleteRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSGoogleDriveFilesDeleteRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response) override;
    void connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                    const QByteArray& rawResponseData) override;
    bool removesParent() const { return multiParent_ && !parentID_.isEmpty(); }
    bool removesAccess() const { return sharedWithMe_ && !removesParent(); }
    // Asks whether the user still sees the item (files.get, "fields=id").
    void startAccessCheck();
    void accessCheckDidComplete(int status, const QJsonValue& response, double waitTime);

    QString itemID_;
    CSGoogleDriveConnectionSlot connection_;
    bool sharedWithMe_;
    QString permissionID_;
    QString parentID_;
    bool multiParent_;
    uint64_t requestTag_;
    QString accessToken_;
    bool checkingAccess_ = false;
    QString keptReasonKey_; // why the item stays when the check finds it
    CSGoogleDriveFilesDeleteRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
