/*
 * Turns a token pair into the single string the keychain stores and back, and merges newer tokens
 * into a pair that is already in use.
 */
#include "cloud/accounts/CSCredentials.h"

#include "cloud/http/HttpHelpers.h"
#include "platform/core/Assert.h"

namespace qv {

CSAccessTokenCredentials::CSAccessTokenCredentials(QString accessToken, QString refreshToken)
    : accessToken_(std::move(accessToken)), refreshToken_(std::move(refreshToken))
{
}

std::shared_ptr<CSAccessTokenCredentials> CSAccessTokenCredentials::factoryFromKeychainPassword(
    const QString& password)
{
    const QMap<QString, QString> pairs = HttpQueryParamsFromString(password);
    const auto token = [&](const char* key) {
        const auto it = pairs.constFind(QLatin1String(key));
        return it == pairs.constEnd() ? QString() : it.value();
    };
    return std::make_shared<CSAccessTokenCredentials>(token("accessToken"), token("refreshToken"));
}

QString CSAccessTokenCredentials::saveToKeychainPassword() const
{
    // Both keys must match those factoryFromKeychainPassword looks up, or a saved pair would read
    // back as null tokens.
    HttpParams params;
    params.insert(QStringLiteral("accessToken"), accessToken_);
    params.insert(QStringLiteral("refreshToken"), refreshToken_);
    return HttpQueryStringFromParams(params);
}

// A pair (a1, r1) refreshed from (a2, empty) becomes (a2, r1).
void CSAccessTokenCredentials::refreshFromCredentials(const CSCredentials& credentials)
{
    const auto* other = dynamic_cast<const CSAccessTokenCredentials*>(&credentials);
    QV_ASSERT(other, "Can't refresh from credentials of different class");
    // Credentials of another class cast to null; returning here leaves both tokens as they were.
    if (!other)
        return;
    if (!other->accessToken_.isEmpty())
        accessToken_ = other->accessToken_;
    if (!other->refreshToken_.isEmpty())
        refreshToken_ = other->refreshToken_;
}

} // namespace qv
