/*
 * Asks the account's service for one item's preview, stores the returned bytes in a new file and
 * gives its path to the delegate. start() installs rawRequest_, and reports from another sender
 * are ignored. Both endings drop that request first, then write the file or translate the error,
 * and queue the answer on the main queue, where a stop is checked once more. Activity reports skip
 * the queue and reach the delegate directly.
 */
#include "cloud/adapters/CloudSourcePreviewRequest.h"

#include "cloud/accounts/CSAccount.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "engine/items/CloudFileItem.h"
#include "platform/dispatch/Queue.h"
#include "platform/fs/PrivateFolder.h"

#include <QDir>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr size_t kMaxFileNameBytes = 255;

// Makes the text usable as one path component: "a/b" becomes "a_b" and adds no folder level. A NUL
// would end the C string given to open() early.
std::string safeComponent(const std::string& text)
{
    std::string safe = text;
    for (char& c : safe)
        if (c == '/' || c == '\0')
            c = '_';
    return safe;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a
// character boundary.
std::string cutUtf8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    // Tests the first byte to be dropped: while it is a UTF-8 continuation byte, the cut lies
    // inside a character. Cutting "aé" (61 C3 A9) to 2 bytes finds A9, steps back to 1 and leaves
    // "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// write() may take only part of the data, so the pointer and size move on by what it took until
// nothing is left. Size 0 succeeds at once, which gives an empty preview file.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            // A signal came before anything was written, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

std::string CloudPreviewFileName(const std::string& name, const std::string& ext)
{
    std::string base = safeComponent(name);
    // These names pass safeComponent() unchanged but would name a folder or nothing, not a file.
    if (base.empty() || base == "." || base == "..")
        base = "_";
    std::string suffix;
    if (!ext.empty())
        suffix = ".preview." + cutUtf8(safeComponent(ext), 32);
    // The suffix is at most 9 + 32 = 41 bytes, so the subtraction cannot wrap and the name keeps
    // at least 214 of the 255. Only the name is shortened here, never the suffix.
    return cutUtf8(base, kMaxFileNameBytes - suffix.size()) + suffix;
}

CloudSourcePreviewRequest::CloudSourcePreviewRequest(std::shared_ptr<CSAccount> account, Ref<Item> item,
                                                     std::string tempPath)
    : account_(std::move(account)), item_(std::move(item)), tempPath_(std::move(tempPath))
{
}

CloudSourcePreviewRequest::~CloudSourcePreviewRequest()
{
    dropRawRequest();
}

void CloudSourcePreviewRequest::dropRawRequest()
{
    if (!rawRequest_)
        return;
    // rawRequest_ is empty from here on, so whatever the request still reports while stopping is
    // taken for a stranger's.
    std::shared_ptr<CSPreviewRequestProtocol> request = std::move(rawRequest_);
    request->setDelegate(nullptr);
    request->stop();
    releaseFromEventLoop(request);
}

void CloudSourcePreviewRequest::start()
{
    dropRawRequest();
    // Lets a request that was stopped earlier report again after a restart.
    isStopped_ = false;
    const QString itemID = account_->identifiesItemsByID() ? QString::fromStdString(item_->itemID().value_or(""))
                                                           : QString::fromStdString(item_->fullPath());
    const auto* file = dynamic_cast<const CloudFileItem*>(item_.get());
    // Folders, and items that are not a CloudFileItem, count as not downloadable.
    const bool downloadable = !item_->isDirectory() && file && file->downloadable();
    std::shared_ptr<CSPreviewRequestProtocol> request = account_->factoryPreviewRequest(itemID, downloadable);
    if (!request) {
        // Goes through the queue like other failures, so a caller sees no delegate call before
        // start() returns.
        reportFailure(kCloudSourceResultAuthorization, nullptr);
        return;
    }
    rawRequest_ = request;
    request->setDelegate(this);
    request->start();
}

void CloudSourcePreviewRequest::stop()
{
    isStopped_ = true;
    dropRawRequest();
}

void CloudSourcePreviewRequest::reportFailure(uint64_t result, std::shared_ptr<const RequestError> error)
{
    std::weak_ptr<CloudSourcePreviewRequest> weak = weak_from_this();
    dispatch::Queue::main().async([weak, result, error] {
        // The object may be gone, or stopped, by the time this runs; either way the result is
        // dropped silently.
        auto self = weak.lock();
        if (self && !self->isStopped_ && self->delegate_)
            self->delegate_->previewRequestDidFail(*self, result, error.get());
    });
}

void CloudSourcePreviewRequest::reportSuccess(std::string path)
{
    std::weak_ptr<CloudSourcePreviewRequest> weak = weak_from_this();
    dispatch::Queue::main().async([weak, path = std::move(path)] {
        auto self = weak.lock();
        if (self && !self->isStopped_ && self->delegate_)
            self->delegate_->previewRequestDidSucceed(*self, path);
    });
}

std::string CloudSourcePreviewRequest::writePreviewFile(const QByteArray& data, const QString& ext) const
{
    // Every folder on the way that is missing is made 0700: the cache folder
    // above holds other private folders of ours.
    if (tempPath_.empty() || fs::makePrivatePath(tempPath_) != 0)
        return {};
    // A folder of its own for each write lets the file keep the item's name without meeting an
    // earlier preview of the same item.
    const std::string folder = tempPath_ + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    if (::mkdir(folder.c_str(), 0700) != 0)
        return {};
    const std::string path = folder + "/" + CloudPreviewFileName(item_->name(), ext.toStdString());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    bool ok = writeAll(fd, data.constData(), size_t(data.size()));
    const double modTime = item_->modTime();
    // Zero stands for no date, and NaN or infinity has no valid conversion to time_t. A failure to
    // set the date fails the whole write.
    if (ok && modTime != 0 && std::isfinite(modTime)) {
        // Rounding down keeps the nanoseconds non-negative before 1970 too: -1.25 becomes -2
        // seconds and 750000000 nanoseconds.
        const double whole = std::floor(modTime);
        struct timespec times[2];
        times[0].tv_sec = time_t(whole);
        times[0].tv_nsec = long((modTime - whole) * 1e9);
        times[1] = times[0];
        ok = ::futimens(fd, times) == 0;
    }
    // Runs whatever happened before, so the descriptor is released; an error that surfaces only on
    // closing also counts as a failed write.
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

// ----- The service request's reports

void CloudSourcePreviewRequest::previewRequestDidComplete(CSPreviewRequestProtocol& request, const QByteArray& data,
                                                          const QString& ext)
{
    if (&request != rawRequest_.get())
        return;
    const auto keep = weak_from_this().lock();
    dropRawRequest();
    // An empty path is the single failure sign for folder, file, date and close errors alike.
    std::string path = writePreviewFile(data, ext);
    if (path.empty())
        reportFailure(kCloudSourceResultPreviewNotWritten, nullptr);
    else
        reportSuccess(std::move(path));
}

void CloudSourcePreviewRequest::previewRequestDidFail(CSPreviewRequestProtocol& request, uint64_t errorType,
                                                      const RequestError* error)
{
    if (&request != rawRequest_.get())
        return;
    const auto keep = weak_from_this().lock();
    // The queued report runs after this call has returned, so it needs its own copy of the error.
    auto copy = error ? std::make_shared<const RequestError>(*error) : nullptr;
    dropRawRequest();
    // A file the service no longer has is the preview's own result.
    constexpr uint64_t kFileGone = 5;
    // This type is picked out before the general translation, which therefore does not touch the
    // account for it.
    const uint64_t result = errorType == kFileGone ? uint64_t(kCloudSourceResultPreviewGone)
                                                   : CloudSourceResultForErrorType(account_.get(), errorType);
    reportFailure(result, copy);
}

void CloudSourcePreviewRequest::previewRequestDidReauthorize(CSPreviewRequestProtocol& request,
                                                             std::shared_ptr<CSCredentials> credentials)
{
    // Credentials from a request already dropped are ignored, so they cannot replace those the
    // account holds now.
    if (&request == rawRequest_.get())
        account_->setCredentials(std::move(credentials));
}

void CloudSourcePreviewRequest::previewRequestActivityDidHappen(CSPreviewRequestProtocol& request)
{
    if (&request == rawRequest_.get() && delegate_)
        delegate_->previewRequestActivityDidHappen(*this);
}

} // namespace qv
