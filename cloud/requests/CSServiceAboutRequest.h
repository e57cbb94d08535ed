#pragma once
// The space of a Box or OneDrive account (S, a service description such as
// CSBoxService): one GET of S::aboutUrl with S::aboutParams, read into
// S::AboutResponseData (nothing when the reply cannot be used: no error data
// then); another status goes on with S's error data; a dropped connection is
// the code-1 error of "<S::kAboutClass>Error" with that class's text. The
// services' named classes (CSBoxAboutRequest, CSOneDriveAboutRequest) are
// this template and nothing more; their delegates hear of them by that name.
//
// Main thread only; each delegate call is the request's last act.

#include "cloud/requests/CSJsonEndpointRequest.h"
#include "cloud/requests/CSServiceRequestSupport.h"

#include <optional>

namespace qv {

template <class S>
class CSServiceAboutRequestDelegate {
public:
    using Request = typename S::AboutRequest;
    virtual ~CSServiceAboutRequestDelegate() = default;
    virtual void aboutRequestDidFailWithConnectionError(Request& request, const RequestError& error) = 0;
    // No error data for a 200 reply that could not be used.
    virtual void aboutRequestDidFailWithErrorData(Request& request,
                                                  const std::optional<typename S::ErrorData>& errorData,
                                                  const QJsonValue& jsonError) = 0;
    virtual void aboutRequestDidComplete(Request& request, const typename S::AboutResponseData& data) = 0;
};

template <class S>
class CSServiceAboutRequest : public CSJsonEndpointRequest {
public:
    enum ErrorCode : int64_t { kErrorConnection = 1 };

    explicit CSServiceAboutRequest(QString accessToken) : accessToken_(std::move(accessToken)) {}

    void start() { startConnection(S::kAboutAlreadyRunning, S::aboutUrl(), S::aboutParams(), kHttpMethodGet, accessToken_); }
    void stop() { stopConnection(); }
    CSServiceAboutRequestDelegate<S>* delegate() const { return delegate_; }
    void setDelegate(CSServiceAboutRequestDelegate<S>* delegate) { delegate_ = delegate; }

private:
    typename S::AboutRequest& self() { return static_cast<typename S::AboutRequest&>(*this); }
    void endpointDidReply(const Reply& reply) override
    {
        auto* delegate = delegate_;
        if (!delegate)
            return;
        if (reply.status != 200) {
            delegate->aboutRequestDidFailWithErrorData(
                self(), S::ErrorData::dataWithJsonResponse(reply.response, uint64_t(reply.status)), reply.response);
            return;
        }
        if (const auto data = S::AboutResponseData::dataWithJsonResponse(reply.response))
            delegate->aboutRequestDidComplete(self(), *data);
        else
            delegate->aboutRequestDidFailWithErrorData(self(), std::nullopt, reply.response);
    }
    void endpointDidFail(const RequestError& error, const QByteArray&) override
    {
        if (auto* delegate = delegate_)
            delegate->aboutRequestDidFailWithConnectionError(self(), CSServiceConnectionError(S::kAboutClass, error));
    }

    QString accessToken_;
    CSServiceAboutRequestDelegate<S>* delegate_ = nullptr;
};

} // namespace qv
