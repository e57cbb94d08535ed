#pragma once
// Who signed in: the account ID, the e-mail address and the root namespace of
// the account the access token belongs to. One POST without a body to
// "/2/users/get_current_account". Main thread only; the delegate (not owned)
// hears once per start and may destroy the request inside its call.

#include "cloud/requests/CSJsonEndpointRequest.h"
#include "platform/core/RequestError.h"

#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

struct CSDropboxCurrentAccountResponseData {
    QString accountID;       // "account_id": a string, or a number in decimal digits (0 counts as absent)
    QString email;           // "email"
    QString rootNamespaceID; // "root_namespace_id" inside "root_info"; null when absent

    // Nothing unless the reply is a dictionary.
    static std::optional<CSDropboxCurrentAccountResponseData> dataWithJsonResponse(const QJsonValue& response);
};

class CSDropboxCurrentAccountRequest;

class CSDropboxCurrentAccountRequestDelegate {
public:
    virtual ~CSDropboxCurrentAccountRequestDelegate() = default;
    virtual void currentAccountRequestDidFailWithError(CSDropboxCurrentAccountRequest& request,
                                                       const RequestError& error) = 0;
    virtual void currentAccountRequestDidComplete(CSDropboxCurrentAccountRequest& request, const QString& accountID,
                                                  const QString& email, const QString& rootID) = 0;
};

inline constexpr const char* kCSDropboxCurrentAccountRequestErrorDomain = "CSDropboxCurrentAccountRequestError";

enum CSDropboxCurrentAccountRequestErrorCode : int64_t {
    kCSDropboxCurrentAccountRequestErrorConnection = 1,
    kCSDropboxCurrentAccountRequestErrorServer = 2,
};

class CSDropboxCurrentAccountRequest final : private CSJsonEndpointRequest {
public:
    explicit CSDropboxCurrentAccountRequest(QString accessToken);
    ~CSDropboxCurrentAccountRequest() override;
    CSDropboxCurrentAccountRequest(const CSDropboxCurrentAccountRequest&) = delete;
    CSDropboxCurrentAccountRequest& operator=(const CSDropboxCurrentAccountRequest&) = delete;

    void start();
    // No delegate call follows.
    void stop();

    CSDropboxCurrentAccountRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSDropboxCurrentAccountRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void endpointDidReply(const Reply& reply) override;
    void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) override;

    QString accessToken_;
    CSDropboxCurrentAccountRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
