#pragma once
// What an account needs to call its service. CSCredentials is the abstract
// form; CSAccessTokenCredentials is the OAuth 2 pair every service uses. The
// keychain stores credentials as their password form, a query string of
// "accessToken" and "refreshToken" (each only when non-empty, values
// percent-escaped), read back with the same parser the redirect listener uses.

#include <QString>

#include <memory>

namespace qv {

class CSCredentials {
public:
    virtual ~CSCredentials() = default;
    // The keychain password form.
    virtual QString saveToKeychainPassword() const = 0;
    // Takes new values in place (the account keeps the same object).
    virtual void refreshFromCredentials(const CSCredentials& credentials) = 0;
};

class CSAccessTokenCredentials final : public CSCredentials {
public:
    CSAccessTokenCredentials(QString accessToken, QString refreshToken);

    // Whatever tokens the form holds; a missing pair is a null token.
    static std::shared_ptr<CSAccessTokenCredentials> factoryFromKeychainPassword(const QString& password);

    const QString& accessToken() const { return accessToken_; }
    const QString& refreshToken() const { return refreshToken_; }

    QString saveToKeychainPassword() const override;
    // Copies each token that is non-empty: a refresh that brings no new
    // refresh token keeps the old one.
    void refreshFromCredentials(const CSCredentials& credentials) override;

private:
    QString accessToken_;
    QString refreshToken_;
};

} // namespace qv
