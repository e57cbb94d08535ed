#pragma once
// The class-wide values of a service's account class: the OAuth client
// identifier and secret and the product name. The cloud source list installs
// them from the settings before any request of the service runs.

#include <QString>

namespace qv {

struct CSServiceAccountValues {
    QString appKey;
    QString appSecret;
    QString appName;

    void set(const QString& key, const QString& secret, const QString& name)
    {
        appKey = key;
        appSecret = secret;
        appName = name;
    }
};

} // namespace qv
