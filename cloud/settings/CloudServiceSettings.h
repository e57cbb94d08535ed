#pragma once
// Per cloud service: the OAuth client id and secret and the base addresses of
// its endpoints, read from the user's settings with the defaults below. The
// client credentials have no built-in value (an installation provides its own
// registration); the addresses default to the services' documented hosts and
// let tests point every service at a fake server on loopback.
//
// Keys: "CloudServiceSettings/<service>/<name>", with <service> one of
// "Dropbox", "GoogleDrive", "OneDrive", "Box" and <name> one of the Key names
// ("clientID", "clientSecret", "authorizationURL", "tokenURL", "apiURL",
// "contentURL"). Read afresh on every call, so a change applies at once.

#include <QString>

namespace qv {

enum class CloudService { Dropbox, GoogleDrive, OneDrive, Box };

struct CloudServiceEndpoints {
    QString authorizationURL; // the page the browser opens for sign-in
    QString tokenURL;         // code and refresh-token exchange
    QString apiURL;           // base of the service's web interface
    QString contentURL;       // base of downloads and uploads, where the service has its own
};

class CloudServiceSettings {
public:
    static QString serviceKeyName(CloudService service);

    static QString clientID(CloudService service);
    static QString clientSecret(CloudService service);
    static CloudServiceEndpoints endpoints(CloudService service);
    static CloudServiceEndpoints defaultEndpoints(CloudService service);

    // The settings key of a value, e.g. key(CloudService::Box, "apiURL").
    static QString key(CloudService service, const char* name);
};

} // namespace qv
