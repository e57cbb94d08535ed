#pragma once
// Who signed in: the one request a service's sign-in makes with its fresh
// tokens. It turns its failures into errors itself, in the domain of the
// service's class ("<class>Error"): code 1 for a dropped connection, code 2
// for a service error or a reply it cannot read. The service's subclass names
// the endpoint and how the user's name and the service's message are read.
//
// Main thread only; the delegate (not owned) is cleared by its owner.

#include "cloud/requests/CSJsonEndpointRequest.h"

#include <QString>

namespace qv {

class CSUserInfoRequest;

class CSUserInfoRequestDelegate {
public:
    virtual ~CSUserInfoRequestDelegate() = default;
    virtual void userInfoRequestDidFailWithError(CSUserInfoRequest& request, const RequestError& error) = 0;
    // userName: Box's login, OneDrive's user principal name; null when absent.
    virtual void userInfoRequestDidComplete(CSUserInfoRequest& request, const QString& userID,
                                            const QString& userName) = 0;
};

class CSUserInfoRequest : public CSJsonEndpointRequest {
public:
    enum ErrorCode : int64_t { kErrorConnection = 1, kErrorServer = 2 };

    void start();
    void stop() { stopConnection(); }

    const QString& accessToken() const { return accessToken_; }
    const QString& refreshToken() const { return refreshToken_; }
    CSUserInfoRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSUserInfoRequestDelegate* delegate) { delegate_ = delegate; }

protected:
    CSUserInfoRequest(QString accessToken, QString refreshToken);

    // The class name: the text table and, with "Error", the error domain.
    virtual const char* className() const = 0;
    virtual QString url() const = 0;
    virtual HttpParams params() const = 0;
    virtual QString userNameFromReply(const QJsonObject& reply) const = 0;
    // The service's message of an error reply, null without one.
    virtual QString errorMessageFromReply(const QJsonValue& reply, int status) const = 0;

private:
    void endpointDidReply(const Reply& reply) override;
    void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) override;
    RequestError errorWithCode(int64_t code, const QString& detail) const;

    QString accessToken_;
    QString refreshToken_;
    CSUserInfoRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
