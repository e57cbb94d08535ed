/*
 * Deletes one Dropbox path with one POST and reports how it went in the terms shared by the
 * services' deletion requests. Status 200 means deleted; other answers are sorted into an outcome
 * type from the status, the headers and the JSON body. The delegate uses that type to decide
 * whether the item counts as gone, stays, or has to be tried again. The request keeps its path and
 * root, so it can be started again with fresh credentials.
 */
#include "cloud/dropbox/CSDropboxDeleteV2Request.h"

#include "cloud/requests/CloudRequestSupport.h"

#include "cloud/dropbox/DropboxApi.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

namespace qv {

// The first match wins, so the order matters when a reply fits several cases. A path that is not
// found is tested before the permission and general cases, so an item that has already vanished
// counts as deleted instead of being reported as kept or failed.
uint64_t CSDropboxDeletionRawErrorType(const CSDropboxHttpErrorResponseData& httpError, const QJsonValue& reply)
{
    if (httpError.isAuthError())
        return kCSDeletionRawErrorTokenRejected;
    if (DropboxIsPathNotFoundError(reply))
        return kCSDeletionRawErrorNotFound;
    if (httpError.isRateLimitedError())
        return kCSDeletionRawErrorRateLimited;
    if (httpError.isPermissionError())
        return kCSDeletionRawErrorSkipped;
    if (httpError.isInternalServerError())
        return kCSDeletionRawErrorInternalServer;
    return kCSDeletionRawErrorService;
}

CSDropboxDeleteV2Request::CSDropboxDeleteV2Request(uint64_t requestTag, QString rootID, QString path)
    : rootID_(std::move(rootID)), path_(std::move(path)), requestTag_(requestTag)
{
}

CSDropboxDeleteV2Request::~CSDropboxDeleteV2Request() { stop(); }

void CSDropboxDeleteV2Request::startWithCredentials(const std::shared_ptr<CSCredentials>& credentials)
{
    // Needs access-token credentials: null or another kind starts no connection and brings no
    // delegate call. They are given at each start and not stored, which lets a restart use a
    // refreshed token.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials.get());
    QV_ASSERT(tokens, "Dropbox delete_v2 request requires access token credentials");
    if (!tokens)
        return;
    startConnection("Dropbox delete_v2 request connection is already running",
                    DropboxEndpointUrl(DropboxHost::Api, "/2/files/delete_v2"),
                    HttpParams{{QStringLiteral("path"), path_}}, kHttpMethodPost, kHttpContentTypeJson,
                    tokens->accessToken(), DropboxPathRootHeaders(rootID_));
}

void CSDropboxDeleteV2Request::stop()
{
    stopConnection();
}

void CSDropboxDeleteV2Request::endpointDidReply(const Reply& reply)
{
    if (!delegate_)
        return;
    if (reply.status == 200) {
        delegate_->deletionRawRequestDidComplete(*this, true);
        return;
    }
    const CSDropboxHttpErrorResponseData httpError(uint64_t(reply.status), reply.headers);
    // Only a rate limit passes its wait on. With a wait time of 30 the delegate gets 30.0 for a
    // rate-limited reply, but 0.0 for an internal server error.
    const uint64_t type = CSDropboxDeletionRawErrorType(httpError, reply.response);
    // The base is handed no error object for the service's answers.
    delegate_->deletionRawRequestDidFail(*this, RequestError{}, type,
                                         type == kCSDeletionRawErrorRateLimited ? double(httpError.waitTime()) : 0.0);
}

void CSDropboxDeleteV2Request::endpointDidFail(const RequestError& error, const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    // The message is logged here because the delegate receives an empty error object and could not
    // show it.
    QV_LOG("Dropbox delete_v2 request connection failed with error: %s", error.message.c_str());
    // Type 0: the base fails the deletion as a lost connection; a reply too
    // large to hold is the service's error.
    if (delegate_)
        delegate_->deletionRawRequestDidFail(*this, RequestError{}, CSDeletionRawErrorTypeForConnectionFailure(error),
                                             0.0);
}

} // namespace qv
