#pragma once
// What a service's sign-in sees of an OAuth 2 grant: start it, stop it, and
// hear once of the tokens or of the failure.

#include "platform/core/RequestError.h"

#include <QString>

#include <cstdint>

namespace qv {

class OA2GrantProtocol;

class OA2GrantDelegate {
public:
    virtual ~OA2GrantDelegate() = default;
    virtual void grantDidFailToObtainWithError(OA2GrantProtocol& grant, const RequestError& error) = 0;
    // tokenType: OA2TokenType; expiresIn in seconds.
    virtual void grantDidObtain(OA2GrantProtocol& grant, const QString& accessToken, uint64_t tokenType,
                                double expiresIn, const QString& refreshToken, const QString& scope) = 0;
};

class OA2GrantProtocol {
public:
    virtual ~OA2GrantProtocol() = default;
    virtual bool start(RequestError* error) = 0;
    virtual void stop() = 0;
    virtual OA2GrantDelegate* delegate() const = 0;
    virtual void setDelegate(OA2GrantDelegate* delegate) = 0;
};

} // namespace qv
