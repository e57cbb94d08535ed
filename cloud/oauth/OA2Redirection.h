#pragma once
// The loopback listener that receives the browser's redirect at the end of an
// OAuth 2 sign-in. One listener per service for the life of the process
// serves any number of its sign-ins at a time, told apart by their state; the
// listening socket exists only while sign-ins wait.
//
// - Listens on 127.0.0.1 and ::1 only (the redirect URI names localhost; no
//   other machine may reach the port).
// - Reads each connection's request head up to the blank line, at most
//   kMaxRequestHeadLength bytes and kReadTimeout seconds; a silent or
//   oversized request is closed.
// - Answers with one of the sign-in pages (the class-wide HTML generator) and
//   closes the connection.
// - Only a redirect that an observer claims lowers the count of redirects
//   still expected; a stray request (a favicon, a stale or unknown state)
//   neither lowers nor raises it, so it can neither end a sign-in early nor
//   hold the port after the last one finished.
// - kListeningTimeout seconds after the last opened request without the
//   awaited redirects, the waiting observers fail with the time-out error.
// - The listener becomes idle (and stops listening) when no redirect is
//   expected and no connection is open; observers then hear of it.
//
// Main thread only: the sockets deliver on the main queue and the time-outs
// run on the clock given at construction. Codes, tokens and verifiers are
// never logged.

#include "cloud/http/HttpHelpers.h"
#include "cloud/oauth/BrowserOpener.h"
#include "cloud/oauth/OA2HtmlGeneratorProtocol.h"
#include "cloud/oauth/OA2RequestData.h"
#include "net/GCDAsyncSocket.h"
#include "platform/core/ObserverManager.h"
#include "platform/core/RequestError.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Source.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class OA2Redirection;

class OA2RedirectionObserver {
public:
    virtual ~OA2RedirectionObserver() = default;
    // True when the request was this observer's (it then stops waiting).
    virtual bool redirectionRequestWithStateDidAuthorizeWithCode(OA2Redirection& redirection, const QString& state,
                                                                 const QString& code) = 0;
    virtual bool redirectionRequestWithStateDidFailWithError(OA2Redirection& redirection, const QString& state,
                                                             const RequestError& error) = 0;
    virtual void redirectionDidBecomeIdleWithError(OA2Redirection& redirection, const RequestError& error) = 0;
};

inline constexpr const char* kOA2RedirectionErrorDomain = "OA2RedirectionError";

enum OA2RedirectionErrorCode : int64_t {
    kOA2RedirectionErrorOpenBrowser = 1,
    kOA2RedirectionErrorListening = 2,
    kOA2RedirectionErrorIdle = 3, // also the time-out
    kOA2RedirectionErrorReadConfirmation = 4,
    kOA2RedirectionErrorAuthServer = 5,
    kOA2RedirectionErrorWriteResponse = 6,
};

class OA2Redirection final : public GCDAsyncSocketDelegate, public std::enable_shared_from_this<OA2Redirection> {
public:
    static constexpr double kListeningTimeout = 300.0;
    static constexpr double kReadTimeout = 10.0;
    static constexpr double kWriteTimeout = 1.0;
    static constexpr uint64_t kMaxRequestHeadLength = 8192;

    struct Configuration {
        uint16_t listeningPortNumber = 0;
        QString authUri;
        QString clientId;
        QString redirectUri;
        QString scope;
        HttpParams extraParams;
        QString cloudName;

        bool operator==(const Configuration&) const = default;
    };

    // Nothing listens yet. The browser opener defaults to the desktop's; the
    // clock (for the listening and read time-outs) must outlive the listener.
    static std::shared_ptr<OA2Redirection> create(Configuration configuration,
                                                  std::shared_ptr<BrowserOpener> browserOpener = {},
                                                  dispatch::Clock& clock = dispatch::Clock::system());
    OA2Redirection(Configuration configuration, std::shared_ptr<BrowserOpener> browserOpener,
                   dispatch::Clock& clock);
    ~OA2Redirection() override;
    OA2Redirection(const OA2Redirection&) = delete;
    OA2Redirection& operator=(const OA2Redirection&) = delete;

    // Listens (when not yet), opens the authorisation page for this state and
    // PKCE challenge in the browser and expects one more redirect. Fails with
    // code 2 when the port cannot be listened on, code 1 when no browser
    // could be opened (the listener then keeps listening).
    bool openRequest(const QString& state, const QString& codeChallenge, RequestError* error);
    // The authorisation page's address for a state and challenge.
    QString authRequestUri(const QString& state, const QString& codeChallenge);

    bool startListening(RequestError* error);
    void stopListening();
    // Stops listening and drops every open connection; observers hear nothing.
    void stopAndCancel();
    void cancelAllRequests();
    void resetWaitingRequests() { waitingRequestCount_ = 0; }
    void checkAndNotifyIdleWithError(const RequestError* error);

    void addObserver(const std::shared_ptr<OA2RedirectionObserver>& observer) { observers_.addObserver(observer); }
    void removeObserver(const std::shared_ptr<OA2RedirectionObserver>& observer)
    {
        observers_.removeObserver(observer);
    }

    bool isListening() const { return static_cast<bool>(listeningSocket_); }
    uint64_t waitingRequestCount() const { return waitingRequestCount_; }
    size_t openConnectionCount() const { return readingSockets_.size() + writingSockets_.size(); }
    // Returns once every open connection has started what was asked of it
    // (its reads and their time-outs); tests step a clock after it.
    void flushConnectionQueues();
    uint16_t listeningPortNumber() const { return configuration_.listeningPortNumber; }
    const QString& cloudName() const { return configuration_.cloudName; }
    const QString& requestedScope() const { return configuration_.scope; }

    // The pages' generator, shared by every listener (none: empty pages).
    static std::shared_ptr<OA2HtmlGeneratorProtocol> htmlGenerator();
    static void setHtmlGenerator(std::shared_ptr<OA2HtmlGeneratorProtocol> generator);

    static RequestError errorOpenBrowser();
    static RequestError errorListeningWithRawError(const RequestError& raw);
    static RequestError errorListeningIdle();
    static RequestError errorListeningTimeout();
    static RequestError errorReadConfirmationWithRawError(const RequestError& raw);
    // Absent values (null strings) read "(null)".
    static RequestError errorAuthServerWithErrorCode(const QString& code, const QString& description,
                                                     const QString& uri);
    static RequestError errorWriteResponseWithRawError(const RequestError& raw);

    // GCDAsyncSocketDelegate
    void socketDidAcceptNewSocket(GCDAsyncSocket* sock, const std::shared_ptr<GCDAsyncSocket>& newSocket) override;
    void socketDidReadData(GCDAsyncSocket* sock, std::span<const uint8_t> data, int64_t tag) override;
    void socketDidWriteDataWithTag(GCDAsyncSocket* sock, int64_t tag) override;
    void socketDidDisconnect(GCDAsyncSocket* sock, const std::shared_ptr<const RequestError>& error) override;

private:
    using SocketList = std::vector<std::shared_ptr<GCDAsyncSocket>>;

    void restartListeningTimeoutTimer();
    void stopListeningTimeoutTimer();
    void listeningTimeoutDidFire(uint64_t generation);
    static std::shared_ptr<GCDAsyncSocket> takeSocket(SocketList& list, GCDAsyncSocket* sock);
    static void closeSocket(const std::shared_ptr<GCDAsyncSocket>& socket);
    QString pageForRequest(const QByteArray& head, QString* state);
    bool notifyRequestWithStateDidAuthorizeWithCode(const QString& state, const QString& code);
    bool notifyRequestWithStateDidFailWithError(const QString& state, const RequestError& error);
    void notifyRequestWithStateDidFailResponseWithError(const QString& state, const RequestError& error);
    void notifyUnidentifiedRequestWithStateDidFailWithError(const QString& state, const RequestError* error);
    void notifyScopeErrorWithState(const QString& state, const QString& scope, const QString& requestedScope);
    void writeResponse(const std::shared_ptr<GCDAsyncSocket>& socket, const QString& page);

    Configuration configuration_;
    OA2AuthCodeAuthRequestData requestData_;
    std::shared_ptr<BrowserOpener> browserOpener_;
    dispatch::Clock& clock_;
    std::shared_ptr<GCDAsyncSocket> listeningSocket_;
    SocketList readingSockets_;
    SocketList writingSockets_;
    uint64_t waitingRequestCount_ = 0;
    dispatch::Source listeningTimeoutTimer_;
    uint64_t timerGeneration_ = 0;
    ObserverManager<OA2RedirectionObserver> observers_;
};

// The HTTP/1.1 reply the listener sends: status 200, "text/html", the
// connection closed, the page as UTF-8 (no body when the page is empty).
QByteArray OA2RedirectionResponse(const QString& page);

} // namespace qv
