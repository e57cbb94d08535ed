#pragma once
// The report page's preview of an item of a cloud source: the bound cloud
// controller's preview request downloads it into the preview caches folder
// while the preview window shows the item's name and the bytes received
// against the item's size (a busy bar for an export or thumbnail); then the
// window shows the file, and the page keeps its path so that the next
// preview of the same item needs no download. A failure closes the window:
// an API or internal server error goes to the source's error controller, a
// file the service no longer has is marked missing, anything else is only
// logged. An item known to be larger than kMaxPreviewBytes is not
// downloaded, and a download that grows past it is cut (its connection's
// limit); the window says so.
//
// One download at a time: stop() drops it (a new preview, the window
// closing, another folder, the page unbinding, quit), and a dropped
// download writes nothing. Main thread only.

#include "cloud/adapters/CloudSourcePreviewRequest.h"
#include "cloud/http/JsonConnection.h"
#include "engine/items/Item.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

class PreviewWindow;
class SourceController;

namespace window {

class ReportPageController;

class ReportCloudPreview final : public CloudSourcePreviewRequestDelegate {
public:
    // The most bytes downloaded for one preview (docs/CLOUD.md).
    static constexpr uint64_t kMaxPreviewBytes = uint64_t(JsonConnection::kMaxDownloadBytes);

    explicit ReportCloudPreview(ReportPageController& page);
    ~ReportCloudPreview() override;
    ReportCloudPreview(const ReportCloudPreview&) = delete;
    ReportCloudPreview& operator=(const ReportCloudPreview&) = delete;

    // Starts the download of `item` through the bound cloud controller (the
    // window shows its progress), or shows why there is none.
    void preview(Item* item, PreviewWindow& window, const QString& cachesPath);
    void stop();
    bool isRunning() const { return static_cast<bool>(request_); }
    const std::shared_ptr<CloudSourcePreviewRequest>& request() const { return request_; }

    // CloudSourcePreviewRequestDelegate
    void previewRequestDidSucceed(CloudSourcePreviewRequest& request, const std::string& filePath) override;
    void previewRequestDidFail(CloudSourcePreviewRequest& request, uint64_t result,
                               const RequestError* error) override;
    void previewRequestActivityDidHappen(CloudSourcePreviewRequest& request) override;

private:
    static void showTooLarge(const Item& item, PreviewWindow& window);

    ReportPageController& page_;
    std::shared_ptr<CloudSourcePreviewRequest> request_;
};

} // namespace window
} // namespace qv
