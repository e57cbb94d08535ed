#pragma once
// The account's quota, its root folder and the user's permission ID (Drive
// API v2 "about"). The summary asks it for the space figures; a whole-drive
// scan asks it for the root folder and the storage other services use.
//
// Main thread only. One run; the delegate (cleared by its owner) hears once.

#include "cloud/googledrive/CSGoogleDriveConnectionSlot.h"
#include "cloud/googledrive/CSGoogleDriveErrorResponseData.h"
#include "cloud/googledrive/CSGoogleDriveItemEnumerator.h"
#include "cloud/http/JsonConnection.h"
#include "platform/core/RequestError.h"

#include <QJsonArray>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

// The "quotaBytesByService" list: each service but Drive itself is one
// read-only service item of the storage it uses.
class CSGoogleDriveAboutQuotaBytesByServiceResponseData final : public CSGoogleDriveItemEnumerator {
public:
    explicit CSGoogleDriveAboutQuotaBytesByServiceResponseData(QJsonArray jsonArray) : jsonArray_(std::move(jsonArray))
    {
    }
    // Null unless the value is an array.
    static std::shared_ptr<const CSGoogleDriveAboutQuotaBytesByServiceResponseData> dataWithJsonResponse(
        const QJsonValue& response);
    void enumerateItemsWithBlock(const CSGoogleDriveItemBlock& block) const override;
    const QJsonArray& jsonArray() const { return jsonArray_; }

private:
    QJsonArray jsonArray_;
};

struct CSGoogleDriveAboutResponseData {
    enum QuotaType : uint64_t { kQuotaTypeLimited = 0, kQuotaTypeUnlimited = 1 };

    uint64_t quotaBytesTotal = 0;
    uint64_t quotaBytesUsedAggregate = 0;
    uint64_t quotaType = kQuotaTypeLimited; // unlimited when the reply says so in any letter case
    std::shared_ptr<const CSGoogleDriveAboutQuotaBytesByServiceResponseData> quotaBytesByService;
    QString permissionID;
    QString rootFolderID;

    // Something for every JSON object, nothing otherwise.
    static std::optional<CSGoogleDriveAboutResponseData> dataWithJsonResponse(const QJsonValue& response);
};

class CSGoogleDriveAboutRequest;

class CSGoogleDriveAboutRequestDelegate {
public:
    virtual ~CSGoogleDriveAboutRequestDelegate() = default;
    virtual void aboutRequestDidComplete(CSGoogleDriveAboutRequest& request,
                                         const CSGoogleDriveAboutResponseData& data) = 0;
    // errorData is nothing when the reply carried no error object (or a
    // success reply did not decode); the reply as it came.
    virtual void aboutRequestDidFailWithErrorData(CSGoogleDriveAboutRequest& request,
                                                  const std::optional<CSGoogleDriveErrorResponseData>& errorData,
                                                  const QJsonValue& response) = 0;
    virtual void aboutRequestDidFailWithConnectionError(CSGoogleDriveAboutRequest& request,
                                                        const RequestError& error) = 0;
};

inline constexpr const char* kCSGoogleDriveAboutRequestErrorDomain = "CSGoogleDriveAboutRequestError";

class CSGoogleDriveAboutRequest final : private JsonConnectionDelegate {
public:
    explicit CSGoogleDriveAboutRequest(QString accessToken);
    ~CSGoogleDriveAboutRequest() override;
    CSGoogleDriveAboutRequest(const CSGoogleDriveAboutRequest&) = delete;
    CSGoogleDriveAboutRequest& operator=(const CSGoogleDriveAboutRequest&) = delete;

    void start();
    void stop() { connection_.stop(); }
    bool isRunning() const { return connection_.isRunning(); }

    CSGoogleDriveAboutRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CSGoogleDriveAboutRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response) override;
    void connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                    const QByteArray& rawResponseData) override;

    CSGoogleDriveConnectionSlot connection_;
    QString accessToken_;
    CSGoogleDriveAboutRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
