#pragma once
// The parameter sets of the OAuth 2 authorisation-code flow. Each builds the
// query or form of its request; a field goes in only when it is not empty.
//
// Every sign-in uses PKCE (RFC 7636, S256): the authorisation request carries
// the challenge and the code exchange the verifier, so a code that leaks from
// the browser's redirect is worthless to whoever caught it. Servers ignore
// parameters they do not know (RFC 6749, 3.1), so services without PKCE are
// unaffected.

#include "cloud/http/HttpHelpers.h"

#include <QString>

namespace qv {

struct OA2AuthCodeAuthRequestData {
    QString redirectUri;
    QString clientId;
    QString scope;
    QString state;
    QString codeChallenge; // S256 challenge of the grant's verifier
    HttpParams extraParams; // added last, replacing standard keys of the same name

    HttpParams makeDictionary() const;
};

struct OA2AuthCodeAccessTokenRequestData {
    QString code;
    QString scope;
    QString redirectUri;
    QString clientId;
    QString clientSecret;
    QString codeVerifier;

    HttpParams makeDictionary() const;
};

struct OA2RefreshAccessTokenRequestData {
    QString refreshToken;
    QString scope;
    QString clientId;
    QString clientSecret;

    HttpParams makeDictionary() const;
};

} // namespace qv
