/*
 * Turns the pages of a recursive Dropbox listing into a tree of items. The phase and the current
 * cursor steer it: a page, a fired retry timer and a renewed token all lead back to
 * startListFolderRequest(), which asks with whatever cursor and token are current. Replies count
 * only if they come from the request now held and in the phase that expects them. Pages are built
 * on another queue and report back to pageDidBuild(), while failures go through failWithError(),
 * which stops the scan before telling the delegate.
 */
#include "cloud/dropbox/CSDropboxScanRequest.h"

#include "cloud/requests/CloudRequestSupport.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

namespace qv {

namespace {

// Section -1 is the part after the last slash: "a/b/c" gives "c", and a name without a slash comes
// back whole.
QString lastComponent(const QString& path)
{
    return path.section(QLatin1Char('/'), -1);
}

// "a/b/c" -> "a/b"; "a" -> "".
QString parentPart(const QString& path)
{
    // Without a slash the index is -1; the empty result is what ends the climb through the parents
    // in buildPage().
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

CSDropboxScanRequest::CSDropboxScanRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                                           QString clientSecret, QString rootID, QString parentPath,
                                           std::shared_ptr<CSScanBuilderProtocol> builder,
                                           dispatch::Queue builderQueue, uint64_t totalBytes, dispatch::Clock& clock)
    : credentials_(std::move(credentials)),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      rootID_(std::move(rootID)),
      parentPath_(std::move(parentPath)),
      itemBuilderQueue_(std::move(builderQueue)),
      buildState_(std::make_shared<BuildState>()),
      progressCounter_(std::make_unique<AbsoluteProgressCounter>(totalBytes)),
      clock_(clock),
      refreshRule_(clock),
      self_(std::make_shared<CSDropboxScanRequest*>(this))
{
    buildState_->builder = std::move(builder);
    // The number of characters to cut from the front of an entry's path, separator included:
    // "/Docs" gives 5 + 1 = 6, so "/Docs/a.txt" becomes "a.txt". An empty parent path and "/" both
    // give 1, which cuts just the leading slash.
    buildState_->parentPathLength = uint64_t(parentPath_.size()) + (parentPath_.endsWith(QLatin1Char('/')) ? 0 : 1);
    // These are working copies: a refresh replaces them and leaves the shared credentials object
    // as it was. Without credentials both tokens stay empty.
    if (credentials_) {
        currAccessToken_ = credentials_->accessToken();
        currRefreshToken_ = credentials_->refreshToken();
    }
}

CSDropboxScanRequest::~CSDropboxScanRequest()
{
    stop();
    // Blocks on their way back from the builder queue hold only a weak reference to this, so from
    // here on they find nothing to lock and skip pageDidBuild().
    self_.reset();
}

const AbsoluteProgressCounter* CSDropboxScanRequest::progressCounter() const
{
    // The builder queue only adds to scannedBytes; the counter catches up here by the difference,
    // so 700 scanned with 500 counted adds 200. The comparison also keeps the unsigned subtraction
    // from wrapping. Relaxed order is enough because the number guards no other data.
    const uint64_t scanned = buildState_->scannedBytes.load(std::memory_order_relaxed);
    const uint64_t counted = progressCounter_->absoluteProgressCount();
    if (scanned > counted)
        progressCounter_->atomicallyUpdateAbsoluteProgressWithIncrement(scanned - counted);
    return progressCounter_.get();
}

// The counter object is replaced, so a pointer got earlier from progressCounter() must not be used
// after this call.
void CSDropboxScanRequest::setTotalBytes(uint64_t totalBytes)
{
    // The bytes scanned so far carry over to the new total.
    progressCounter_ = std::make_unique<AbsoluteProgressCounter>(totalBytes);
    // Called for its side effect, the catch-up with scannedBytes.
    progressCounter();
}

void CSDropboxScanRequest::start()
{
    // Nothing sets the phase back to idle, not even stop(), so one object serves one scan.
    QV_ASSERT(currPhase_ == kPhaseIdle, "Dropbox list folder request, wrong phase %llu, should be %llu",
              static_cast<unsigned long long>(currPhase_), static_cast<unsigned long long>(kPhaseIdle));
    QV_ASSERT(!listFolderRequest_, "Dropbox list folder request is already running");
    if (currPhase_ != kPhaseIdle || listFolderRequest_)
        return;
    itemBuilderPendingRequestCount_ = 0;
    didComplete_ = false;
    // Set before the request goes out, because the reply handlers ignore whatever arrives in
    // another phase.
    currPhase_ = kPhaseListing;
    startListFolderRequest();
}

// Build blocks already queued are not cancelled: they finish on the shared BuildState, and
// pageDidBuild() then sees the stopped phase and reports nothing. The delegate stays set, which
// failWithError() relies on.
void CSDropboxScanRequest::stop()
{
    dropListFolderRequest();
    dropRetryTimer();
    // A refresh in flight has nothing left to serve.
    if (refreshTokenRequest_) {
        refreshTokenRequest_->setDelegate(nullptr);
        refreshTokenRequest_.reset();
    }
    currPhase_ = kPhaseStopped;
}

void CSDropboxScanRequest::startListFolderRequest()
{
    listFolderRequest_ =
        std::make_unique<CSDropboxListFolderRequest>(currAccessToken_, rootID_, parentPath_, currCursor_);
    listFolderRequest_->setDelegate(this);
    listFolderRequest_->start();
}

void CSDropboxScanRequest::dropListFolderRequest()
{
    if (!listFolderRequest_)
        return;
    // Safe inside the request's own call: it touches nothing of itself after calling us.
    listFolderRequest_->setDelegate(nullptr);
    listFolderRequest_->stop();
    listFolderRequest_.reset();
}

void CSDropboxScanRequest::dropRetryTimer()
{
    if (!retryTimer_)
        return;
    retryTimer_->setDelegate(nullptr);
    retryTimer_->stop();
    retryTimer_.reset();
}

void CSDropboxScanRequest::notifyActivity()
{
    if (delegate_)
        delegate_->scanRequestActivityDidHappen(*this);
}

void CSDropboxScanRequest::failWithError(const RequestError& error, uint64_t errorType)
{
    // Stopping first keeps pages still being built from reporting completion after the failure.
    stop();
    if (delegate_)
        delegate_->scanRequestDidFail(*this, error, errorType); // last: may destroy us
}

void CSDropboxScanRequest::listFolderRequestDidComplete(
    CSDropboxListFolderRequest& request, std::shared_ptr<const CSDropboxScannedItemDataEnumerator> enumerator,
    bool hasMore, const QString& cursor)
{
    if (&request != listFolderRequest_.get() || currPhase_ != kPhaseListing)
        return;
    dropListFolderRequest();
    // The timer carries the count of retries, so dropping it after a page has arrived gives the
    // next page a full allowance again.
    dropRetryTimer();
    currCursor_ = cursor;
    // A page that says there is more but gives no cursor to ask with ends the listing.
    const bool isLastPage = !hasMore || cursor.isEmpty();
    if (!isLastPage) {
        // The check comes before the page is queued: any answer but Follow ends the scan with a
        // service error, and this page is not built.
        const CSListingMarkers::Step step = markers_.follow(QString(), cursor);
        if (step != CSListingMarkers::Step::Follow) {
            const QString folder = parentPath_.isEmpty() ? QStringLiteral("/") : parentPath_;
            failWithError(CSListingMarkers::error("CSDropboxScanRequest", QStringLiteral("Dropbox"), folder, step),
                          kCSErrorTypeService);
            return;
        }
    }

    // Counted up here and down in pageDidBuild(), both on the main thread, so the count needs no
    // lock.
    ++itemBuilderPendingRequestCount_;
    std::weak_ptr<CSDropboxScanRequest*> weakSelf = self_;
    // The block captures the shared state and the page, not this, since the scan may be gone when
    // it runs. The queue must run its blocks one at a time and in order: pages share the folder
    // cache, and the last one sums and sorts what the earlier ones made.
    itemBuilderQueue_.async([state = buildState_, page = std::move(enumerator), isLastPage, weakSelf] {
        buildPage(*state, *page, isLastPage);
        dispatch::Queue::main().async([weakSelf] {
            if (auto self = weakSelf.lock())
                (*self)->pageDidBuild();
        });
    });

    if (isLastPage)
        didComplete_ = true;
    else
        startListFolderRequest();
    notifyActivity(); // last: the delegate may stop the scan
}

void CSDropboxScanRequest::pageDidBuild()
{
    if (itemBuilderPendingRequestCount_ > 0)
        --itemBuilderPendingRequestCount_;
    // All pages must have arrived and been built. If the last page arrives with two builds
    // pending, the count goes from 2 to 1 to 0 and only the second call reports completion.
    if (currPhase_ == kPhaseStopped || !didComplete_ || itemBuilderPendingRequestCount_ != 0)
        return;
    if (delegate_)
        delegate_->scanRequestDidComplete(*this); // last: may destroy us
}

void CSDropboxScanRequest::buildPage(BuildState& state, const CSDropboxScannedItemDataEnumerator& page,
                                     bool isLastPage)
{
    CSScanBuilderProtocol& builder = *state.builder;
    // Every path through the block answers false, as true would end the enumeration and lose the
    // rest of the page.
    page.enumerateItemsWithBlock([&](const QString& path, bool isFolder, uint64_t size, bool isReadOnly,
                                     double modTime) {
        // With a length of 6, "/Docs/x/f.txt" gives "x/f.txt", while "/Docs" itself has only 5
        // characters and gives an empty string.
        const QString relative =
            uint64_t(path.size()) > state.parentPathLength ? path.mid(qsizetype(state.parentPathLength)) : QString();
        if (relative.isEmpty())
            return false; // the scanned folder itself
        Ref<Item> node;
        if (isFolder) {
            if (CloudDirectoryItem* existing = state.cache.findItemForPath(relative)) {
                // Made earlier as an ancestor: it takes the name of its own entry.
                builder.updateItemName(*existing, lastComponent(path));
                // The folder was attached to the tree when it was made; going on to the climb
                // below would attach it a second time.
                return false;
            }
            Ref<CloudDirectoryItem> directory = builder.createDirectory();
            builder.updateItemName(*directory, lastComponent(path));
            if (isReadOnly)
                builder.updateItemIsReadOnly(*directory, true);
            // The relative path is the key under which entries inside this folder look for their
            // parent.
            state.cache.addItem(directory, relative);
            node = directory;
        } else {
            Ref<CloudFileItem> file = builder.createFile();
            builder.updateItemName(*file, lastComponent(path));
            if (isReadOnly)
                builder.updateItemIsReadOnly(*file, true);
            builder.updateFileSizeInBytes(*file, size);
            builder.updateFileModTime(*file, modTime);
            state.scannedBytes.fetch_add(size, std::memory_order_relaxed);
            node = file;
        }
        // Up the path to the first folder that exists, making the missing
        // ones from the names this entry's path gives them.
        QString parent = parentPart(relative);
        // With only "x" cached, "x/y/f.txt" puts the file into a new "y" and "y" into "x", where
        // the climb ends because a cached folder already has its place in the tree. With nothing
        // cached, "x" is made too and goes into the topmost directory after the loop.
        while (!parent.isEmpty()) {
            if (CloudDirectoryItem* directory = state.cache.findItemForPath(parent)) {
                builder.addItemToDirectory(node, *directory);
                return false;
            }
            Ref<CloudDirectoryItem> ancestor = builder.createDirectory();
            builder.updateItemName(*ancestor, lastComponent(parent));
            builder.addItemToDirectory(node, *ancestor);
            state.cache.addItem(ancestor, parent);
            node = ancestor;
            parent = parentPart(parent);
        }
        builder.addItemToDirectory(node, builder.topmostDirectory());
        return false;
    });
    // Sizes and order depend on the whole tree, so they are worked out once, after the last entry.
    if (isLastPage) {
        builder.calculateSizeInBytesRecursively();
        builder.sortChildItemsBySizeRecursively();
    }
}

void CSDropboxScanRequest::listFolderRequestDidFailWithAPIError(CSDropboxListFolderRequest& request,
                                                                const CSDropboxHttpErrorResponseData& apiError,
                                                                const QJsonValue& rawResponse)
{
    if (&request != listFolderRequest_.get() || currPhase_ != kPhaseListing)
        return;
    dropListFolderRequest();
    notifyActivity();
    if (currPhase_ != kPhaseListing)
        return; // stopped by the delegate

    // If beginRefresh() declines, an auth error takes no refresh and is reported as an
    // authorization failure further down.
    if (apiError.isAuthError() && refreshRule_.beginRefresh()) {
        QV_LOG("Dropbox scan request has detected invalid access token, will try to refresh");
        dropRetryTimer();
        currPhase_ = kPhaseRefreshing;
        startTokenRefresh();
        return;
    }
    if (apiError.isRateLimitedError()) {
        const uint64_t waitTime = apiError.waitTime();
        QV_LOG("Dropbox list folder requests have exceeded the allowed rate limit, recommended wait time %lu s.",
               static_cast<unsigned long>(waitTime));
        // One timer serves successive retries of a page, so that they count against the same
        // limit. Its wait is set when it is made: 30 from the service gives 30 s, 0 gives the
        // default 5 s.
        if (!retryTimer_) {
            retryTimer_ = std::make_unique<RetryTimer>(waitTime ? double(waitTime) : kDefaultRetryTimeout,
                                                       kRetryCount, false, clock_);
            retryTimer_->setDelegate(this);
        }
        // Once the timer is done, the code falls through and the rate limit ends the scan as a
        // failure.
        if (!retryTimer_->isDone()) {
            retryTimer_->startNextTimeout();
            // Set before the delegate hears of the pause, so that a stop() made inside that call
            // is not overwritten.
            currPhase_ = kPhasePaused;
            if (delegate_)
                delegate_->scanRequestDidPause(*this);
            return;
        }
    }
    // The first matching test below decides the type; service is what remains when none matches.
    uint64_t errorType = kCSErrorTypeService;
    if (apiError.isAuthError())
        errorType = kCSErrorTypeAuthorization;
    else if (DropboxIsPathNotFoundError(rawResponse))
        errorType = kCSErrorTypeNotFound;
    else if (apiError.isInternalServerError())
        errorType = kCSErrorTypeInternalServer;
    const QString message = QStringLiteral("[CSDropboxScanRequest] [%1] %2")
                                .arg(apiError.httpStatusCode())
                                .arg(DropboxDescribeJson(rawResponse));
    failWithError({"CSDropboxScanRequest", 1, message.toStdString()}, errorType);
}

void CSDropboxScanRequest::listFolderRequestDidFailWithConnectionError(CSDropboxListFolderRequest& request,
                                                                       const RequestError& error)
{
    if (&request != listFolderRequest_.get() || currPhase_ != kPhaseListing)
        return;
    dropListFolderRequest();
    notifyActivity();
    if (currPhase_ != kPhaseListing)
        return; // stopped by the delegate
    // Connection failures are not retried here; the first one ends the scan.
    failWithError(error, CSErrorTypeForConnectionFailure(error));
}

void CSDropboxScanRequest::retryTimerDidFire(RetryTimer& timer)
{
    if (&timer != retryTimer_.get() || currPhase_ != kPhasePaused)
        return;
    // The cursor has not changed since the pause, so the same page is asked for again. The timer
    // is kept, and with it the retries already used.
    currPhase_ = kPhaseListing;
    startListFolderRequest();
    notifyActivity(); // last: the delegate may stop the scan
}

void CSDropboxScanRequest::startTokenRefresh()
{
    QV_ASSERT(!refreshTokenRequest_, "Dropbox scan request refresh token request is already running");
    if (refreshTokenRequest_)
        return;
    refreshTokenRequest_ =
        CSTokenRefreshRule::makeRefreshRequest(DropboxTokenUrl(), currRefreshToken_, clientId_, clientSecret_);
    refreshTokenRequest_->setDelegate(this);
    refreshTokenRequest_->start();
}

void CSDropboxScanRequest::accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                                         uint64_t tokenType, double expiresIn,
                                                         const QString& refreshToken, const QString& scope)
{
    (void)tokenType;
    (void)expiresIn;
    (void)scope;
    if (&request != refreshTokenRequest_.get() || currPhase_ != kPhaseRefreshing)
        return;
    // Moving the request to a local frees the member for a later refresh, yet keeps the sender
    // alive while its arguments are still being read.
    std::unique_ptr<OA2AccessTokenRequest> finished = std::move(refreshTokenRequest_);
    finished->setDelegate(nullptr);
    currAccessToken_ = accessToken;
    // A reply without a refresh token leaves the present one in use for the next refresh.
    if (!refreshToken.isEmpty())
        currRefreshToken_ = refreshToken;
    currPhase_ = kPhaseListing;
    // The listing goes on with the new token at once; the owner takes the
    // tokens into the account's credentials when told.
    startListFolderRequest();
    notifyActivity();
    // The activity call may have stopped the scan, so the phase is checked again before the new
    // tokens are announced.
    if (delegate_ && currPhase_ == kPhaseListing)
        delegate_->scanRequestDidReauthorize(*this,
                                             std::make_shared<CSAccessTokenCredentials>(accessToken, refreshToken));
}

void CSDropboxScanRequest::accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request,
                                                              const RequestError& error, const QString& oa2ErrorCode)
{
    if (&request != refreshTokenRequest_.get() || currPhase_ != kPhaseRefreshing)
        return;
    // Held locally, the request outlives the scan should the delegate destroy it inside
    // failWithError().
    std::unique_ptr<OA2AccessTokenRequest> finished = std::move(refreshTokenRequest_);
    finished->setDelegate(nullptr);
    failWithError(error, CSTokenRefreshRule::failureTypeForRefreshError(oa2ErrorCode));
}

} // namespace qv
