/*
 * Runs one JsonConnection at a time for its subclasses and passes its outcome to their handlers.
 * Starting creates the connection and makes this object its delegate; a reply or failure takes it
 * out of connection_ before the handler runs. The handler can therefore start another request at
 * once, and callbacks from a connection that is no longer current are ignored by comparing
 * addresses.
 */
#include "cloud/requests/CSJsonEndpointRequest.h"

#include "platform/core/Assert.h"

namespace qv {

// An empty token gives an empty string, not a bare "Bearer ".
QString CSBearerAuthorization(const QString& accessToken)
{
    return accessToken.isEmpty() ? QString() : QStringLiteral("Bearer ") + accessToken;
}

CSJsonEndpointRequest::~CSJsonEndpointRequest()
{
    stopConnection();
}

void CSJsonEndpointRequest::startConnection(const char* alreadyRunning, const QString& url, const HttpParams& params,
                                            uint64_t method, const QString& accessToken)
{
    // The short form sends no custom headers and names the form content type for GET alone; a
    // DELETE gets none.
    const uint64_t contentType = method == kHttpMethodGet ? kHttpContentTypeForm : kHttpContentTypeNone;
    startConnection(alreadyRunning, url, params, method, contentType, accessToken, {});
}

void CSJsonEndpointRequest::startConnection(const char* alreadyRunning, const QString& url, const HttpParams& params,
                                            uint64_t method, uint64_t contentType, const QString& accessToken,
                                            const QMap<QByteArray, QByteArray>& customHeaders)
{
    // A second start while one is under way leaves the running connection untouched.
    QV_ASSERT(!connection_, "%s", alreadyRunning);
    if (connection_)
        return;
    connection_ = std::make_unique<JsonConnection>(url, params, method, contentType,
                                                   CSBearerAuthorization(accessToken), customHeaders);
    // Options and delegate are set before start(), so they hold from the first byte.
    connection_->setKeepsResponseData(keepsRawData_);
    connection_->setDelegate(this);
    connection_->start();
}

// Can be called at any time, also when nothing runs. The delegate is cleared first, so the
// handlers hear nothing of a stopped request.
void CSJsonEndpointRequest::stopConnection()
{
    if (!connection_)
        return;
    connection_->setDelegate(nullptr);
    connection_->stop();
    connection_.reset();
}

void CSJsonEndpointRequest::connectionDidCompleteWithResponse(JsonConnection& connection, const QJsonValue& response)
{
    if (&connection != connection_.get())
        return;
    // Gathered before the connection is moved away, so the handler gets everything in one value.
    Reply reply{connection.httpStatusCode(), connection.httpHeaders(), response, connection.responseData()};
    // Held until the handler returns: the connection is still on the stack.
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    endpointDidReply(reply);
}

void CSJsonEndpointRequest::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                       const QByteArray& rawResponseData)
{
    if (&connection != connection_.get())
        return;
    // Held in a local for the length of the handler, as the connection is still calling us.
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    endpointDidFail(error, rawResponseData);
}

void CSJsonEndpointRequest::connectionDidReceiveData(JsonConnection& connection)
{
    // Lets a subclass report progress while the body is still coming in.
    if (&connection == connection_.get())
        endpointActivityDidHappen();
}

} // namespace qv
