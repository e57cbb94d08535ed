#pragma once
// The sign-in request an account makes (factoryAuthRequest) and how it
// reports: the identity of the user it signed in and the credentials, or the
// error. The account list is the delegate while a sign-in is pending.

#include "platform/core/RequestError.h"

#include <QString>

#include <memory>

namespace qv {

class CSCredentials;
class CSAuthRequestDelegate;

class CSAuthRequestProtocol {
public:
    virtual ~CSAuthRequestProtocol() = default;
    virtual CSAuthRequestDelegate* delegate() const = 0;
    virtual void setDelegate(CSAuthRequestDelegate* delegate) = 0;
    // False with the error when the sign-in cannot start.
    virtual bool start(RequestError* error) = 0;
    virtual void stop() = 0;
};

class CSAuthRequestDelegate {
public:
    virtual ~CSAuthRequestDelegate() = default;
    virtual void requestDidAuthorize(CSAuthRequestProtocol& request, const QString& userID, const QString& userName,
                                     const QString& rootID, std::shared_ptr<CSCredentials> credentials) = 0;
    virtual void requestDidFailToAuthorize(CSAuthRequestProtocol& request, const RequestError& error) = 0;
};

} // namespace qv
