/*
 * Runs one preview download at a time and turns the request's callbacks into updates of the
 * preview window and the page. preview() drops the running request, asks the bound cloud
 * controller for a new one and starts it; progress, success and failure come back through the
 * delegate methods, which ignore a request other than the one held. A set request_ is what marks a
 * download as running, so both endings go through stop() to clear it.
 */
#include "window/report/ReportCloudPreview.h"

#include "cloud/requests/CloudRequestSupport.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/desktop/PreviewWindow.h"
#include "sources/CloudSourceController.h"
#include "sources/CloudSourceErrorController.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"

namespace qv::window {

namespace {

// What the item is known to hold: the total of a download of the file as
// stored. A form the service makes for the download (an export, a
// thumbnail) has no known total: the bar stays busy.
uint64_t knownSize(const Item& item)
{
    return item.originalSizeInBytes();
}

} // namespace

ReportCloudPreview::ReportCloudPreview(ReportPageController& page) : page_(page) {}

ReportCloudPreview::~ReportCloudPreview() { stop(); }

void ReportCloudPreview::stop()
{
    if (!request_)
        return;
    // Emptying request_ first makes a nested stop() return at once, while the local pointer keeps
    // the request alive through the calls below. The delegate is cleared before the request is
    // stopped, so nothing it reports while stopping arrives here.
    std::shared_ptr<CloudSourcePreviewRequest> request = std::move(request_);
    request->setDelegate(nullptr);
    request->stop();
    // It may be reporting from inside its own call.
    releaseFromEventLoop(request);
}

void ReportCloudPreview::preview(Item* item, PreviewWindow& window, const QString& cachesPath)
{
    stop();
    auto* controller = dynamic_cast<CloudSourceController*>(page_.sourceController());
    if (!item || !controller)
        return;
    const uint64_t size = knownSize(*item);
    // An item of exactly the limit is still downloaded. A size of 0 passes too, which leaves the
    // cut to the connection's own limit.
    if (size > kMaxPreviewBytes) {
        showTooLarge(*item, window);
        return;
    }
    const QString name = QString::fromStdString(item->name());
    request_ = controller->factoryPreviewRequest(Ref<Item>(item), cachesPath.toStdString());
    if (!request_) {
        window.closePreview();
        return;
    }
    // Delegate and progress window are set up before start(), so a callback made from inside
    // start() finds both in place.
    request_->setDelegate(this);
    window.showProgressWithTitle(name);
    // Until the download says what it sends: the item's size (0 for a
    // document the service exports, which has none: a busy bar).
    window.setProgress(0, qint64(size));
    request_->start();
}

void ReportCloudPreview::previewRequestDidSucceed(CloudSourcePreviewRequest& request, const std::string& filePath)
{
    if (&request != request_.get())
        return;
    const Ref<Item> item = request.item();
    // A finished download proves that the service has the file, so an earlier missing mark is
    // taken back; the views are refreshed only when the mark changes.
    if (item->isCloudMissing()) {
        item->setCloudMissing(false);
        page_.refreshItemViews();
    }
    stop();
    const QString path = QString::fromStdString(filePath);
    PreviewWindow::singleton().showFile(path, QString::fromStdString(item->name()));
    if (ReportPageCollecting* collecting = page_.collecting())
        collecting->setPreviewCache(item->fullPath(), path);
}

void ReportCloudPreview::previewRequestDidFail(CloudSourcePreviewRequest& request, uint64_t result,
                                               const RequestError* error)
{
    if (&request != request_.get())
        return;
    // Held by a Ref because stop() gives up the request it came from, and the name is still needed
    // for the message.
    const Ref<Item> item = request.item();
    // A download that grew past the limit was cut by its connection.
    if (error && JsonConnectionReplyWasTooLarge(*error)) {
        stop();
        showTooLarge(*item, PreviewWindow::singleton());
        return;
    }
    const auto shared = error ? std::make_shared<const RequestError>(*error) : nullptr;
    // The cast gives null when there is no source controller or its error controller is of another
    // kind; the two error cases then report nothing and the window still closes.
    auto* errors = dynamic_cast<CloudSourceErrorController*>(
        page_.sourceController() ? page_.sourceController()->errorController() : nullptr);
    switch (result) {
    case kCloudSourceResultAPIError:
        if (errors)
            errors->apiErrorDidHappen(shared);
        break;
    case kCloudSourceResultInternalServer:
        if (errors)
            errors->internalServerErrorDidHappen(shared);
        break;
    case kCloudSourceResultPreviewGone:
        if (!item->isCloudMissing()) {
            item->setCloudMissing(true);
            page_.refreshItemViews();
        }
        break;
    default:
        QV_LOG("The preview of a cloud item failed with result %llu: %s", static_cast<unsigned long long>(result),
               error ? error->message.c_str() : "no error");
        break;
    }
    stop();
    PreviewWindow::singleton().closePreview();
}

void ReportCloudPreview::showTooLarge(const Item& item, PreviewWindow& window)
{
    window.showMessage(QString::fromStdString(item.name()),
                       QString::fromStdString(insertIntoFormat(
                           localizedString("ReportPageView", "Report_Preview_TooLarge"), item.name())));
}

void ReportCloudPreview::previewRequestActivityDidHappen(CloudSourcePreviewRequest& request)
{
    if (&request != request_.get())
        return;
    PreviewWindow& window = PreviewWindow::singleton();
    // The window may have moved on to a message or a file while bytes still arrive; progress must
    // not be applied to that content.
    if (window.content() != PreviewWindow::Content::Progress)
        return;
    const CSDownloadProgress progress = request.downloadProgress();
    window.setProgress(qint64(progress.receivedBytes),
                       progress.isFileAsStored ? qint64(knownSize(*request.item())) : 0);
}

} // namespace qv::window
