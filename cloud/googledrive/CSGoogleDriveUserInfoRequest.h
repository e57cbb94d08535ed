#pragma once
// The identity of a freshly signed-in Google user: "sub" (the user ID) and
// "email" (the user name) of the OpenID user-info endpoint. The token travels
// in the Authorization header, never in the address, which servers and
// proxies write to their logs.
//
// Main thread only. One run; the delegate (cleared by its owner) hears once.

#include "cloud/googledrive/CSGoogleDriveConnectionSlot.h"
#include "cloud/http/JsonConnection.h"
#include "platform/core/RequestError.h"

#include <QString>

#include <memory>

namespace qv {

class CSGoogleDriveUserInfoRequest;

class CSGoogleDriveUserInfoRequestDelegate {
public:
    virtual ~CSGoogleDriveUserInfoRequestDelegate() = default;
    virtual void userInfoRequestDidComplete(CSGoogleDriveUserInfoRequest& request, const QString& userID,
                                            const QString& userName) = 0;
    virtual void userInfoRequestDidFail(CSGoogleDriveUserInfoRequest& request, const RequestError& error) = 0;
};

inline constexpr const char* kCSGoogleDriveUserInfoRequestErrorDomain = "CSGoogleDriveUserInfoRequestError";

class CSGoogleDriveUserInfoRequest final : private JsonConnectionDelegate {
public:
    CSGoogleDriveUserInfoRequest(QString accessToken, QString refreshToken);
    ~CSGoogleDriveUserInfoRequest() override;
    CSGoogleDriveUserInfoRequest(const CSGoogleDriveUserInfoRequest&) = delete;
    CSGoogleDriveUserInfoRequest& operator=(const CSGoogleDriveUserInfoRequest&) = delete;

    void start();
    void stop() { connection_.stop(); }

    CSGoogleDriveUserInfoRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSGoogleDriveUserInfoRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response) override;
    void connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                    const QByteArray& rawResponseData) override;
    void fail(const RequestError& error);

    QString accessToken_;
    QString refreshToken_;
    CSGoogleDriveConnectionSlot connection_;
    CSGoogleDriveUserInfoRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
