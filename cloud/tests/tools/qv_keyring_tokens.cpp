// What the keyring holds for the stored cloud accounts, for runs of the real
// application against qv-fake-cloud:
//
//   qv-keyring-tokens CLOUD_NAME
//
// reads the accounts stored in the application's settings file ($XDG_CONFIG_HOME/
// Quorvanta/Quorvanta.conf), loads each matching account's keychain item with
// the application's own keychain call, and prints "accessToken <fingerprint>"
// and "refreshToken <fingerprint>" per account, where a fingerprint is the
// start of the token's SHA-256, as qv-fake-cloud writes for the tokens it
// issued. The tokens themselves are never printed: the run checks that no
// file holds one. Ends with 1 when no account of that cloud is stored or its
// item cannot be read.

#include "cloud/accounts/CSAccountList.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/tests/tools/TokenFingerprint.h"
#include "platform/keychain/Keychain.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvanta"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv-keyring-tokens CLOUD_NAME\n");
        return 2;
    }
    const QString cloudName = QString::fromLocal8Bit(argv[1]);

    QSettings settings;
    const int count = settings.beginReadArray(QLatin1String(qv::CSAccountList::kSettingsKey));
    int found = 0;
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        if (settings.value(QStringLiteral("CSCloudName")).toString() != cloudName)
            continue;
        const QString item = settings.value(QStringLiteral("CSKeychainItemName")).toString();
        const QString user = settings.value(QStringLiteral("CSUserID")).toString();
        qv::RequestError error;
        const std::optional<std::string> password = qv::keychainLoadPassword(item.toStdString(), user.toStdString(), &error);
        if (!password) {
            std::fprintf(stderr, "qv-keyring-tokens: no keychain item \"%s\" for %s: %s\n", qPrintable(item),
                         qPrintable(user), error.message.c_str());
            return 1;
        }
        const auto credentials = qv::CSAccessTokenCredentials::factoryFromKeychainPassword(QString::fromStdString(*password));
        if (!credentials) {
            std::fprintf(stderr, "qv-keyring-tokens: the keychain item \"%s\" holds no tokens\n", qPrintable(item));
            return 1;
        }
        std::printf("accessToken %s\nrefreshToken %s\n", qPrintable(qv::test::tokenFingerprint(credentials->accessToken())),
                    qPrintable(qv::test::tokenFingerprint(credentials->refreshToken())));
        ++found;
    }
    settings.endArray();
    if (!found) {
        std::fprintf(stderr, "qv-keyring-tokens: no %s account is stored\n", qPrintable(cloudName));
        return 1;
    }
    return 0;
}
