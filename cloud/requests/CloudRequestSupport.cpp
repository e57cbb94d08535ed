#include "cloud/requests/CloudRequestSupport.h"

#include "cloud/accounts/CSAccount.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "platform/dispatch/Queue.h"

namespace qv {

void releaseFromEventLoop(std::shared_ptr<void> object)
{
    if (object)
        dispatch::Queue::main().async([object = std::move(object)] {});
}

uint64_t CloudSourceResultForErrorType(CSAccount* account, uint64_t errorType)
{
    switch (errorType) {
    case 1:
        if (account)
            account->setCredentials(nullptr);
        return 7;
    case 2: return 10;
    case 3: return 9;
    default: return 6;
    }
}

bool CSIsAuthorizationErrorCode(const QString& oa2ErrorCode)
{
    const uint64_t code = OA2ErrorCodeFromString(oa2ErrorCode.toLower());
    return code >= kOA2ErrorCodeInvalidRequest && code <= kOA2ErrorCodeUnsupportedResponseType;
}

std::shared_ptr<CSCredentials> CSTakeRefreshedTokens(std::shared_ptr<CSCredentials>& credentials,
                                                     const QString& accessToken, const QString& refreshToken)
{
    auto fresh = std::make_shared<CSAccessTokenCredentials>(accessToken, refreshToken);
    if (credentials)
        credentials->refreshFromCredentials(*fresh);
    else
        credentials = fresh;
    return fresh;
}

} // namespace qv
