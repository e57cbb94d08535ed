/*
 * Sends one DELETE for an item and turns the reply into done, refused with a wait time, or
 * connection lost.
 */
#include "cloud/requests/CSItemDeleteRequest.h"

#include "cloud/accounts/CSCredentials.h"

namespace qv {

void CSItemDeleteRequest::startWithCredentials(const std::shared_ptr<CSCredentials>& credentials)
{
    // Null for missing credentials as well as for another kind; the token is then empty and the
    // request is still sent.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials.get());
    startConnection(alreadyRunningText(), deleteUrl(), {}, kHttpMethodDelete,
                    tokens ? tokens->accessToken() : QString());
}

void CSItemDeleteRequest::endpointDidReply(const Reply& reply)
{
    // A 404 is therefore a failure, left to the subclass to judge.
    if (reply.status == 200 || reply.status == 204)
        deleteDidComplete();
    else
        deleteDidFailWithStatus(reply, double(HttpRetryAfterFromHeaders(reply.headers)));
}

void CSItemDeleteRequest::endpointDidFail(const RequestError& error, const QByteArray&)
{
    deleteDidFailWithConnectionError(error);
}

} // namespace qv
