/*
 * Runs one JsonConnection at a time and passes its outcome to one of two stored callbacks. Both
 * endings first empty the members and then call, so the exchange can be destroyed or started again
 * from inside the callback.
 */
#include "cloud/dropbox/DropboxJsonExchange.h"

#include "platform/core/Assert.h"

namespace qv {

void DropboxJsonExchange::start(std::unique_ptr<JsonConnection> connection, Completion completion, Failure failure)
{
    QV_ASSERT(!connection_, "Dropbox request connection is already running");
    if (connection_)
        return;
    connection_ = std::move(connection);
    completion_ = std::move(completion);
    failure_ = std::move(failure);
    // The callbacks and the delegate are in place before the connection starts, so even an
    // immediate outcome finds them.
    connection_->setDelegate(this);
    connection_->start();
}

void DropboxJsonExchange::stop()
{
    if (connection_) {
        // Detached first, so stopping the connection cannot report back here.
        connection_->setDelegate(nullptr);
        connection_->stop();
        connection_.reset();
    }
    completion_ = nullptr;
    failure_ = nullptr;
}

void DropboxJsonExchange::connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response)
{
    if (&connection != connection_.get())
        return;
    const DropboxJsonReply reply{connection.httpStatusCode(), connection.httpHeaders(), response};
    // Everything the call needs leaves the exchange first: it may be destroyed inside.
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    // The function moves to a local because destroying the exchange during the call would
    // otherwise destroy the function while it runs.
    const Completion completion = std::exchange(completion_, nullptr);
    failure_ = nullptr;
    if (completion)
        completion(reply);
}

void DropboxJsonExchange::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                     const QByteArray& rawResponseData)
{
    if (&connection != connection_.get())
        return;
    // Held locally to keep the connection, and the error it may own, alive through the call.
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    const Failure failure = std::exchange(failure_, nullptr);
    completion_ = nullptr;
    if (failure)
        failure(error, rawResponseData);
}

} // namespace qv
