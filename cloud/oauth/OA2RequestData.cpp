/*
 * Builds the parameters for the three requests of an OAuth 2 sign-in: opening the authorisation
 * page, exchanging the code, and refreshing the token. Each builder starts from a fixed response
 * or grant type and adds its fields through one helper that drops empty values, so a client
 * without a secret sends no client_secret at all.
 */
#include "cloud/oauth/OA2RequestData.h"

namespace qv {

namespace {

void putIfNotEmpty(HttpParams& params, const char* key, const QString& value)
{
    if (!value.isEmpty())
        params.insert(QString::fromLatin1(key), value);
}

} // namespace

HttpParams OA2AuthCodeAuthRequestData::makeDictionary() const
{
    HttpParams params;
    params.insert(QStringLiteral("response_type"), QStringLiteral("code"));
    putIfNotEmpty(params, "redirect_uri", redirectUri);
    putIfNotEmpty(params, "client_id", clientId);
    putIfNotEmpty(params, "scope", scope);
    putIfNotEmpty(params, "state", state);
    // Challenge and method go in together: under RFC 7636 a challenge sent without a method counts
    // as "plain", and the later verifier would not match its hash.
    if (!codeChallenge.isEmpty()) {
        params.insert(QStringLiteral("code_challenge"), codeChallenge);
        params.insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    }
    // Unlike the fields above, these pairs are not tested for emptiness, so an empty extra value
    // still goes in.
    for (auto it = extraParams.cbegin(); it != extraParams.cend(); ++it)
        params.insert(it.key(), it.value());
    return params;
}

HttpParams OA2AuthCodeAccessTokenRequestData::makeDictionary() const
{
    HttpParams params;
    params.insert(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    putIfNotEmpty(params, "code", code);
    putIfNotEmpty(params, "scope", scope);
    putIfNotEmpty(params, "redirect_uri", redirectUri);
    putIfNotEmpty(params, "client_id", clientId);
    putIfNotEmpty(params, "client_secret", clientSecret);
    putIfNotEmpty(params, "code_verifier", codeVerifier);
    return params;
}

HttpParams OA2RefreshAccessTokenRequestData::makeDictionary() const
{
    HttpParams params;
    params.insert(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    putIfNotEmpty(params, "refresh_token", refreshToken);
    putIfNotEmpty(params, "scope", scope);
    putIfNotEmpty(params, "client_id", clientId);
    putIfNotEmpty(params, "client_secret", clientSecret);
    return params;
}

} // namespace qv
