#pragma once
// Records what a user-info request tells its delegate, for the request tests
// of the services that share the user-info request.

#include <QString>

#include <optional>

#include "cloud/requests/CSUserInfoRequest.h"
#include "platform/core/RequestError.h"

namespace qv::test {

struct UserInfoRecorder final : CSUserInfoRequestDelegate {
    int calls = 0;
    std::optional<RequestError> error;
    QString userID;
    QString userName;
    void userInfoRequestDidFailWithError(CSUserInfoRequest&, const RequestError& e) override
    {
        ++calls;
        error = e;
    }
    void userInfoRequestDidComplete(CSUserInfoRequest&, const QString& id, const QString& name) override
    {
        ++calls;
        userID = id;
        userName = name;
    }
};

} // namespace qv::test
