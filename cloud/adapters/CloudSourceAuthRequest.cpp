/*
 * Runs an account's sign-in through the raw request the account makes, and reports its end to a
 * delegate from the main queue. start() drops any earlier raw request, the new one calls back
 * here, and on success the identity and credentials go to the account list before finish() queues
 * the report. The object must be owned by a shared_ptr, or finish() has nothing to lock and the
 * report is lost.
 */
#include "cloud/adapters/CloudSourceAuthRequest.h"

#include "cloud/accounts/CSAccount.h"
#include "cloud/CloudTexts.h"
#include "cloud/accounts/CSAccountList.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "platform/dispatch/Queue.h"

namespace qv {

CloudSourceAuthRequest::CloudSourceAuthRequest(std::shared_ptr<CSAccount> account, CSAccountList* accountList)
    : account_(std::move(account)), accountList_(accountList)
{
}

CloudSourceAuthRequest::~CloudSourceAuthRequest()
{
    dropRawRequest();
}

void CloudSourceAuthRequest::dropRawRequest()
{
    if (!rawRequest_)
        return;
    // The member is emptied before stop(), so a callback made from inside stop() fails the
    // identity check and is ignored.
    std::shared_ptr<CSAuthRequestProtocol> request = std::move(rawRequest_);
    request->stop();
    request->setDelegate(nullptr);
    // The sign-in may be reporting from inside its own call.
    releaseFromEventLoop(request);
}

void CloudSourceAuthRequest::start()
{
    dropRawRequest();
    isStopped_ = false;
    lastError_ = RequestError();
    if (account_) {
        if (std::optional<RequestError> missing = CloudMissingRegistrationError(account_->cloudName())) {
            lastError_ = *missing;
            finish(true);
            return;
        }
    }
    std::shared_ptr<CSAuthRequestProtocol> request = account_ ? account_->factoryAuthRequest() : nullptr;
    if (!request) {
        const QString cloud = account_ ? account_->cloudName() : QString();
        const QString text = formatWithObjects(cloudText("CloudSourceAuthRequest", "CloudSourceAuthRequest_NoSignIn"),
                                               {cloud});
        lastError_ = RequestError{kCloudSourceAuthRequestErrorDomain, kCloudSourceAuthRequestErrorNoSignIn,
                                  text.toStdString()};
        finish(true);
        return;
    }
    // Stored before start(), so that a request answering at once passes the identity check in the
    // callbacks.
    rawRequest_ = request;
    request->setDelegate(this);
    RequestError error;
    if (!request->start(&error)) {
        dropRawRequest();
        lastError_ = error;
        finish(true);
    }
}

void CloudSourceAuthRequest::stop()
{
    // A report already queued tests this flag when it runs, and is dropped while it is set.
    isStopped_ = true;
    dropRawRequest();
}

void CloudSourceAuthRequest::finish(bool isError)
{
    // Held weakly, so a queued report does not keep this object alive.
    std::weak_ptr<CloudSourceAuthRequest> weak = weak_from_this();
    dispatch::Queue::main().async([weak, isError] {
        auto self = weak.lock();
        if (self && !self->isStopped_ && self->delegate_)
            self->delegate_->cloudSourceAuthRequestDidFinish(*self, isError);
    });
}

void CloudSourceAuthRequest::requestDidAuthorize(CSAuthRequestProtocol& request, const QString& userID,
                                                 const QString& userName, const QString& rootID,
                                                 std::shared_ptr<CSCredentials> credentials)
{
    if (&request != rawRequest_.get())
        return;
    dropRawRequest();
    // The raw request came from account_, so account_ is not null here. The list updates the
    // account with this cloud name and user ID, or adds one.
    if (accountList_)
        accountList_->addOrReauthorizeAccountWithCloudName(account_->cloudName(), userID, userName, rootID,
                                                           std::move(credentials));
    finish(false);
}

void CloudSourceAuthRequest::requestDidFailToAuthorize(CSAuthRequestProtocol& request, const RequestError& error)
{
    if (&request != rawRequest_.get())
        return;
    dropRawRequest();
    lastError_ = error;
    finish(true);
}

} // namespace qv
