/*
 * Serves the browser's return from sign-in pages on a local port shared by several sign-ins.
 * openRequest() listens, opens the page and counts it as waiting; each accepted connection then
 * moves from the reading list, through pageForRequest(), to the writing list, and is closed once
 * its page is sent. Observers claim a redirect by its state, which lowers the waiting count. When
 * both lists are empty and nothing waits, the listener closes itself and tells the observers.
 * Socket and timer events arrive on the main queue, and the object must be owned by a shared
 * pointer.
 */
#include "cloud/oauth/OA2Redirection.h"

#include "cloud/CloudTexts.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "platform/core/Log.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <any>
#include <cerrno>

namespace qv {

namespace {

QString text(const char* key) { return cloudText("OA2Redirection", key); }

RequestError makeError(int64_t code, const char* key, const QStringList& arguments = {},
                       const std::string& failureReason = {})
{
    return {kOA2RedirectionErrorDomain, code, formatWithObjects(text(key), arguments).toStdString(), failureReason};
}

// One generator serves all listeners in the process. It is null until set, and the pages are then
// empty.
std::shared_ptr<OA2HtmlGeneratorProtocol>& sharedHtmlGenerator()
{
    static std::shared_ptr<OA2HtmlGeneratorProtocol> generator;
    return generator;
}

// The blank line that ends the head of an HTTP request.
const ByteBuffer& requestHeadTerminator()
{
    static const ByteBuffer terminator = {'\r', '\n', '\r', '\n'};
    return terminator;
}

std::string describe(const QString& value) { return OA2DescribeOptional(value).toStdString(); }

// The query of the request head's target, as pairs; empty when any step fails.
QMap<QString, QString> queryParamsOfRequestHead(const QByteArray& head)
{
    // The decoded text is thrown away; just the error flag matters. The conversion to QString is
    // still needed, because the decoder does its work there and hasError() would otherwise have
    // nothing to report. Being stateless, it also counts a sequence cut off at the end as an
    // error.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder(head));
    if (decoder.hasError())
        return {};
    const QString target = HttpRequestTargetFromRequestLine(head);
    if (target.isNull())
        return {};
    // The target is normally a relative address such as "/?code=abc&state=123", which is valid and
    // yields the query "code=abc&state=123".
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    // Kept encoded, so that a "%26" inside a value is not taken for the "&" between two pairs.
    return HttpQueryParamsFromString(url.query(QUrl::FullyEncoded));
}

} // namespace

QByteArray OA2RedirectionResponse(const QString& page)
{
    // The length sent must count bytes, not characters: "é" is one character but two bytes in
    // UTF-8. A null page gives a body of length 0. The status is 200 for error pages too.
    const QByteArray body = page.toUtf8();
    QByteArray response = "HTTP/1.1 200 OK\r\n"
                          "Content-Type: text/html\r\n"
                          "Connection: close\r\n"
                          "Content-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n";
    response += body;
    return response;
}

std::shared_ptr<OA2Redirection> OA2Redirection::create(Configuration configuration,
                                                       std::shared_ptr<BrowserOpener> browserOpener,
                                                       dispatch::Clock& clock)
{
    return std::make_shared<OA2Redirection>(std::move(configuration), std::move(browserOpener), clock);
}

// A null opener is replaced by the default one. The parts of the authorisation request that stay
// the same are copied here once; authRequestUri() adds the state and challenge of each sign-in.
OA2Redirection::OA2Redirection(Configuration configuration, std::shared_ptr<BrowserOpener> browserOpener,
                               dispatch::Clock& clock)
    : configuration_(std::move(configuration)),
      browserOpener_(browserOpener ? std::move(browserOpener) : defaultBrowserOpener()), clock_(clock)
{
    requestData_.clientId = configuration_.clientId;
    requestData_.redirectUri = configuration_.redirectUri;
    requestData_.scope = configuration_.scope;
    requestData_.extraParams = configuration_.extraParams;
}

// Closes everything without telling the observers. The functions reached from here must not call
// shared_from_this(), which throws once the last owner is gone.
OA2Redirection::~OA2Redirection() { stopAndCancel(); }

std::shared_ptr<OA2HtmlGeneratorProtocol> OA2Redirection::htmlGenerator() { return sharedHtmlGenerator(); }

// Takes effect for all listeners from their next page on; a page being made holds its own
// reference to the old generator.
void OA2Redirection::setHtmlGenerator(std::shared_ptr<OA2HtmlGeneratorProtocol> generator)
{
    sharedHtmlGenerator() = std::move(generator);
}

// Errors

RequestError OA2Redirection::errorOpenBrowser()
{
    return makeError(kOA2RedirectionErrorOpenBrowser, "OA2Redirection_OpenBrowserError");
}

// The helpers that wrap a raw error put its message into the text and keep its failure reason
// separate.
RequestError OA2Redirection::errorListeningWithRawError(const RequestError& raw)
{
    return makeError(kOA2RedirectionErrorListening, "OA2Redirection_ListeningError",
                     {QString::fromStdString(raw.message)}, raw.failureReason);
}

RequestError OA2Redirection::errorListeningIdle()
{
    return makeError(kOA2RedirectionErrorIdle, "OA2Redirection_IdleError");
}

// Shares its code with errorListeningIdle(); the two differ in their text alone.
RequestError OA2Redirection::errorListeningTimeout()
{
    return makeError(kOA2RedirectionErrorIdle, "OA2Redirection_TimeoutError");
}

RequestError OA2Redirection::errorReadConfirmationWithRawError(const RequestError& raw)
{
    return makeError(kOA2RedirectionErrorReadConfirmation, "OA2Redirection_ReadError",
                     {QString::fromStdString(raw.message)}, raw.failureReason);
}

RequestError OA2Redirection::errorAuthServerWithErrorCode(const QString& code, const QString& description,
                                                          const QString& uri)
{
    return makeError(kOA2RedirectionErrorAuthServer, "OA2Redirection_AuthServerError",
                     {OA2DescribeOptional(code), OA2DescribeOptional(description), OA2DescribeOptional(uri)});
}

RequestError OA2Redirection::errorWriteResponseWithRawError(const RequestError& raw)
{
    return makeError(kOA2RedirectionErrorWriteResponse, "OA2Redirection_WriteError",
                     {QString::fromStdString(raw.message)}, raw.failureReason);
}

// Opening and listening

bool OA2Redirection::openRequest(const QString& state, const QString& codeChallenge, RequestError* error)
{
    auto self = shared_from_this();
    // The port must be open before the browser is, or a quick redirect would find nobody
    // listening.
    if (!startListening(error))
        return false;
    const QUrl url(authRequestUri(state, codeChallenge), QUrl::StrictMode);
    // On failure the listener stays open, since other sign-ins may be using it; the timer started
    // by startListening() limits how long.
    if (!url.isValid() || url.scheme().isEmpty() || !browserOpener_ || !browserOpener_->openUrl(url)) {
        if (error)
            *error = errorOpenBrowser();
        return false;
    }
    // Counted after the browser has opened, so a failed attempt does not keep the listener waiting
    // for an answer.
    ++waitingRequestCount_;
    // Gives the newest page the full waiting time, which also extends the time of those opened
    // earlier.
    restartListeningTimeoutTimer();
    return true;
}

QString OA2Redirection::authRequestUri(const QString& state, const QString& codeChallenge)
{
    // Overwrites the values of the previous sign-in. That is harmless to one still waiting,
    // because each grant keeps its own state and verifier.
    requestData_.state = state;
    requestData_.codeChallenge = codeChallenge;
    return HttpUrlStringWithQueryParams(configuration_.authUri, requestData_.makeDictionary());
}

bool OA2Redirection::startListening(RequestError* error)
{
    // A listener already open is shared, and just its time starts again.
    if (listeningSocket_) {
        restartListeningTimeoutTimer();
        return true;
    }
    listeningSocket_ = GCDAsyncSocket::create(weak_from_this(), dispatch::Queue::main(), {}, clock_);
    RequestError raw;
    // Loopback only: the redirect names localhost, and no other machine may
    // reach the port.
    bool listening =
        listeningSocket_->acceptOnInterface(std::string("localhost"), configuration_.listeningPortNumber, &raw);
    // Other errors, such as a port already in use, are not retried. A second failure replaces the
    // first in raw and is the one reported.
    if (!listening && raw.domain == "NSPOSIXErrorDomain" && (raw.code == EADDRNOTAVAIL || raw.code == EAFNOSUPPORT)) {
        // A system without IPv6 has no ::1 (and its localhost is 127.0.0.1 alone).
        listeningSocket_->setIPv6Enabled(false);
        listening =
            listeningSocket_->acceptOnInterface(std::string("localhost"), configuration_.listeningPortNumber, &raw);
    }
    if (!listening) {
        // Drops the socket that failed; left in place, it would make the next call believe it is
        // already listening.
        stopListening();
        if (error) {
            // The port is what the user can act on (another program holds it).
            const std::string underneath = raw.failureReason.empty() ? raw.message : raw.failureReason;
            // With port 8080 and "Address already in use" below, this reads "port 8080: Address
            // already in use"; with no text below, just "port 8080".
            raw.failureReason = "port " + std::to_string(configuration_.listeningPortNumber) +
                                (underneath.empty() ? std::string() : ": " + underneath);
            *error = errorListeningWithRawError(raw);
        }
        return false;
    }
    restartListeningTimeoutTimer();
    return true;
}

void OA2Redirection::stopListening()
{
    stopListeningTimeoutTimer();
    // The member is emptied before the socket closes, so an event still coming from it matches
    // nothing in the handlers.
    if (auto socket = std::move(listeningSocket_))
        closeSocket(socket);
}

void OA2Redirection::stopAndCancel()
{
    stopListening();
    cancelAllRequests();
}

void OA2Redirection::cancelAllRequests()
{
    // Both lists are emptied before the first socket is closed. The explicit clear() matters for
    // the moved list, whose content is unspecified after the move.
    SocketList sockets = std::move(readingSockets_);
    sockets.insert(sockets.end(), writingSockets_.begin(), writingSockets_.end());
    readingSockets_.clear();
    writingSockets_.clear();
    for (const auto& socket : sockets)
        closeSocket(socket);
}

void OA2Redirection::closeSocket(const std::shared_ptr<GCDAsyncSocket>& socket)
{
    // Cleared first: a delegate call already on its way finds the socket in
    // no list and is ignored, and none follows.
    socket->synchronouslySetDelegate({});
    socket->disconnect();
}

// Removes the socket from the list and hands its ownership to the caller, which keeps it alive
// while the event is handled. Null means the socket is not in this list; the handlers use that to
// ignore late events.
std::shared_ptr<GCDAsyncSocket> OA2Redirection::takeSocket(SocketList& list, GCDAsyncSocket* sock)
{
    const auto it = std::find_if(list.begin(), list.end(), [sock](const auto& s) { return s.get() == sock; });
    if (!sock || it == list.end())
        return nullptr;
    std::shared_ptr<GCDAsyncSocket> socket = *it;
    list.erase(it);
    return socket;
}

// Passes an empty block to each open connection; the listening socket is left out.
void OA2Redirection::flushConnectionQueues()
{
    for (const SocketList* list : {&readingSockets_, &writingSockets_})
        for (const auto& socket : *list)
            socket->performBlock([] {});
}

// Time-out

void OA2Redirection::restartListeningTimeoutTimer()
{
    // Stopping raises the generation and the next line raises it again: from 4 to 6, say. A
    // handler of the old timer that is already queued carries 4 and does nothing.
    stopListeningTimeoutTimer();
    const uint64_t generation = ++timerGeneration_;
    listeningTimeoutTimer_ = dispatch::Source::timer(dispatch::Queue::main(), clock_);
    // Holds the listener weakly, so a pending timer does not keep it alive.
    listeningTimeoutTimer_.setEventHandler([weakSelf = weak_from_this(), generation] {
        if (auto self = weakSelf.lock())
            self->listeningTimeoutDidFire(generation);
    });
    listeningTimeoutTimer_.setTimer(dispatch::fromSeconds(kListeningTimeout));
    // A dispatch source is created suspended and delivers no event before this.
    listeningTimeoutTimer_.resume();
}

void OA2Redirection::stopListeningTimeoutTimer()
{
    // Raised even without a timer, because cancelling does not take back a handler that is already
    // queued.
    ++timerGeneration_;
    if (listeningTimeoutTimer_)
        listeningTimeoutTimer_.cancel();
    listeningTimeoutTimer_ = {};
}

void OA2Redirection::listeningTimeoutDidFire(uint64_t generation)
{
    if (generation != timerGeneration_)
        return;
    stopListeningTimeoutTimer();
    // Must come before the check, which does nothing while requests are waiting. If a connection
    // is still being served, the check returns as well; the end of the last connection then
    // reports the plain idle error instead of the time-out.
    resetWaitingRequests();
    const RequestError error = errorListeningTimeout();
    checkAndNotifyIdleWithError(&error);
}

// Runs after each connection ends, on time-out and when the listening socket fails. With two pages
// open, the first answer leaves the count at 1 and the listener stays; the second brings it to 0
// and closes it. A null error stands for the plain idle error.
void OA2Redirection::checkAndNotifyIdleWithError(const RequestError* error)
{
    if (!readingSockets_.empty() || !writingSockets_.empty() || waitingRequestCount_ != 0)
        return;
    // An observer may drop the last outside reference during the call.
    auto self = shared_from_this();
    // Closed before the observers hear of it, so one that begins a new sign-in from the call gets
    // a fresh socket.
    stopAndCancel();
    const RequestError idleError = error ? *error : errorListeningIdle();
    observers_.notifyObserversWithBlock(
        [&](OA2RedirectionObserver& observer) { observer.redirectionDidBecomeIdleWithError(*this, idleError); });
}

// Observers and log lines

bool OA2Redirection::notifyRequestWithStateDidAuthorizeWithCode(const QString& state, const QString& code)
{
    bool claimed = false;
    // Asks the observers without stopping at a claim; one claim is enough for the result to be
    // true.
    observers_.notifyObserversWithBlock([&](OA2RedirectionObserver& observer) {
        if (observer.redirectionRequestWithStateDidAuthorizeWithCode(*this, state, code))
            claimed = true;
    });
    return claimed;
}

bool OA2Redirection::notifyRequestWithStateDidFailWithError(const QString& state, const RequestError& error)
{
    bool claimed = false;
    observers_.notifyObserversWithBlock([&](OA2RedirectionObserver& observer) {
        if (observer.redirectionRequestWithStateDidFailWithError(*this, state, error))
            claimed = true;
    });
    return claimed;
}

// Only logged: the observers were asked before the page was written, so a page that cannot be
// delivered does not undo the sign-in.
void OA2Redirection::notifyRequestWithStateDidFailResponseWithError(const QString& state, const RequestError& error)
{
    (void)state;
    QV_LOG("OAuth2 redirection request failed with error: %s", error.message.c_str());
}

// The error may be null, for a redirect whose code no observer claimed.
void OA2Redirection::notifyUnidentifiedRequestWithStateDidFailWithError(const QString& state, const RequestError* error)
{
    QV_LOG("OAuth2 redirection has detected an unidentified (possibly outdated) request with state: %s\n error: %s",
           describe(state).c_str(), error ? error->message.c_str() : "(null)");
}

void OA2Redirection::notifyScopeErrorWithState(const QString& state, const QString& scope,
                                               const QString& requestedScope)
{
    QV_LOG("OAuth2 redirection has detected a scope error with state: %s\nscope: %s\nrequested scope: %s",
           describe(state).c_str(), describe(scope).c_str(), describe(requestedScope).c_str());
}

// Socket events

void OA2Redirection::socketDidAcceptNewSocket(GCDAsyncSocket* sock, const std::shared_ptr<GCDAsyncSocket>& newSocket)
{
    // Ignores connections from a listening socket that has since been dropped or replaced.
    if (!sock || sock != listeningSocket_.get() || !newSocket)
        return;
    // Listed before the read begins, because socketDidReadData() accepts just the sockets it finds
    // in this list.
    readingSockets_.push_back(newSocket);
    newSocket->setDelegate(weak_from_this(), dispatch::Queue::main());
    // The whole head, so a request line split across segments is read whole;
    // a connection that stays silent or sends too much is closed.
    newSocket->readDataToData(requestHeadTerminator(), kReadTimeout, kMaxRequestHeadLength, 0);
}

// Tells the observers and chooses the page in one step, as the page depends on whether one of them
// claimed the redirect. An error is handled first, then missing permissions, then the code. The
// caller gets the state through the pointer.
QString OA2Redirection::pageForRequest(const QByteArray& head, QString* state)
{
    const auto generator = htmlGenerator();
    const QMap<QString, QString> params = queryParamsOfRequestHead(head);
    const QJsonValue json = OA2JsonFromQueryParams(params);
    const auto response = OA2AuthCodeAuthResponseData::dataWithJsonResponse(json);
    const auto errorData = OA2ErrorResponseData::dataWithJsonResponse(json);
    *state = params.value(QStringLiteral("state"));
    const QString& cloudName = configuration_.cloudName;

    if (errorData) {
        const RequestError error =
            errorAuthServerWithErrorCode(errorData->error, errorData->errorDescription, errorData->errorUri);
        // The count falls when a redirect is claimed, so an outdated or foreign one cannot use up
        // the place of a sign-in still waiting. The browser gets the error page in both cases.
        if (notifyRequestWithStateDidFailWithError(*state, error)) {
            if (waitingRequestCount_ > 0)
                --waitingRequestCount_;
        } else {
            notifyUnidentifiedRequestWithStateDidFailWithError(*state, &error);
        }
        return generator ? generator->generateErrorMessageForCloudName(cloudName, errorData->errorDescription,
                                                                       errorData->error, errorData->errorUri)
                         : QString();
    }
    // Neither the observers nor the count are touched here. The grant goes on waiting, so the user
    // can go back, allow the missing permissions and return with the same state.
    if (!response->verifyScope(requestData_.scope)) {
        notifyScopeErrorWithState(*state, response->scope, requestData_.scope);
        return generator ? generator->generateScopeErrorForCloudName(cloudName) : QString();
    }
    // Success here means that a grant took the code; its exchange for tokens has just begun and
    // can still fail.
    if (notifyRequestWithStateDidAuthorizeWithCode(*state, response->code)) {
        if (waitingRequestCount_ > 0)
            --waitingRequestCount_;
        return generator ? generator->generateSuccessMessageForCloudName(cloudName) : QString();
    }
    notifyUnidentifiedRequestWithStateDidFailWithError(*state, nullptr);
    return generator ? generator->generateUnidentifiedRequestErrorMessageForCloudName(cloudName) : QString();
}

void OA2Redirection::socketDidReadData(GCDAsyncSocket* sock, std::span<const uint8_t> data, int64_t tag)
{
    (void)tag;
    // Keeps the listener alive while observers run, as they may let go of it.
    auto self = shared_from_this();
    // Until it joins the writing list below, the socket is in neither list and held by this local
    // pointer.
    auto socket = takeSocket(readingSockets_, sock);
    if (!socket)
        return;
    const QByteArray head(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    QString state;
    const QString page = pageForRequest(head, &state);
    // Kept for the log path of a failed write. socketDidDisconnect() reads it back as a QString,
    // so the stored type must stay the same.
    socket->setUserData(state);
    writingSockets_.push_back(socket);
    writeResponse(socket, page);
}

void OA2Redirection::writeResponse(const std::shared_ptr<GCDAsyncSocket>& socket, const QString& page)
{
    const QByteArray response = OA2RedirectionResponse(page);
    socket->writeData(ByteBuffer(response.begin(), response.end()), kWriteTimeout, 0);
    // Closes after the queued bytes are out, as the "Connection: close" header announces.
    socket->disconnectAfterWriting();
}

// A finished write and a disconnect can both be reported for one socket. Whichever comes first
// takes it from the list, and the other finds nothing to do.
void OA2Redirection::socketDidWriteDataWithTag(GCDAsyncSocket* sock, int64_t tag)
{
    (void)tag;
    auto self = shared_from_this();
    auto socket = takeSocket(writingSockets_, sock);
    if (!socket)
        return;
    closeSocket(socket);
    checkAndNotifyIdleWithError(nullptr);
}

void OA2Redirection::socketDidDisconnect(GCDAsyncSocket* sock, const std::shared_ptr<const RequestError>& error)
{
    if (!sock)
        return;
    auto self = shared_from_this();
    if (sock == listeningSocket_.get()) {
        // An end without an error needs no handling here.
        if (!error)
            return;
        // A dead listening socket is dropped, so the next sign-in listens anew.
        stopListening();
        // Clears the way for the idle check, so that waiting sign-ins fail with the listening
        // error at once instead of at the time-out, unless a connection is still being served.
        resetWaitingRequests();
        const RequestError listeningError = errorListeningWithRawError(*error);
        checkAndNotifyIdleWithError(&listeningError);
        return;
    }
    // A connection that ends, with or without an error, leaves its list: one
    // kept would hold the listener open for good.
    const RequestError raw = error ? *error : GCDAsyncSocket::connectionClosedError();
    // Closed before a whole request head was read, so no state is known and the waiting count
    // stays. If a browser opens a spare connection and sends nothing on it, that one times out
    // while the sign-in can still be answered on another.
    if (auto socket = takeSocket(readingSockets_, sock)) {
        closeSocket(socket);
        const RequestError readError = errorReadConfirmationWithRawError(raw);
        notifyUnidentifiedRequestWithStateDidFailWithError({}, &readError);
        checkAndNotifyIdleWithError(nullptr);
    } else if (auto socket = takeSocket(writingSockets_, sock)) {
        const std::any userData = socket->userData();
        // The pointer form of any_cast gives null instead of throwing when no QString is stored;
        // the state is then passed on as a null string.
        const auto* state = std::any_cast<QString>(&userData);
        closeSocket(socket);
        notifyRequestWithStateDidFailResponseWithError(state ? *state : QString(), errorWriteResponseWithRawError(raw));
        checkAndNotifyIdleWithError(nullptr);
    }
}

} // namespace qv
