#pragma once
// Downloads one cloud item's content (or a preview rendition) through the
// account's service preview request and writes it to a file for the preview
// window: "<tempPath>/<fresh UUID>/<name>.preview.<ext>" (without the
// extension part when the service gives none), dated with the item's
// modification time when it has one.
//
// The file name comes from the service: "/" and NUL become "_", a name that
// is empty, "." or ".." becomes "_", and the whole name is cut to 255 bytes
// (on a character boundary) keeping ".preview.<ext>". The UUID folder is
// made with mode 0700 and the file with O_EXCL|O_NOFOLLOW (0600), so the
// write never follows a link or replaces an existing file.
//
// Results: 7 authorisation (credentials cleared) or no service request,
// 8 the item is gone, 9 internal server error, 10 other service error,
// 12 the file could not be written, 6 connection or other. Reports come
// from the main queue; nothing after stop. Main thread only.

#include "cloud/preview/CSPreviewRequestProtocol.h"
#include "engine/items/Item.h"

#include <memory>
#include <string>

namespace qv {

class CSAccount;
class CloudSourcePreviewRequest;

class CloudSourcePreviewRequestDelegate {
public:
    virtual ~CloudSourcePreviewRequestDelegate() = default;
    virtual void previewRequestDidSucceed(CloudSourcePreviewRequest& request, const std::string& filePath) = 0;
    // `error` is null where there is none (no request, a failed write).
    virtual void previewRequestDidFail(CloudSourcePreviewRequest& request, uint64_t result,
                                       const RequestError* error) = 0;
    virtual void previewRequestActivityDidHappen(CloudSourcePreviewRequest&) {}
};

// The name of the preview file for an item named `name` (UTF-8) and the
// service's extension, made safe as described above.
std::string CloudPreviewFileName(const std::string& name, const std::string& ext);

class CloudSourcePreviewRequest final : public std::enable_shared_from_this<CloudSourcePreviewRequest>,
                                        private CSPreviewRequestDelegate {
public:
    CloudSourcePreviewRequest(std::shared_ptr<CSAccount> account, Ref<Item> item, std::string tempPath);
    ~CloudSourcePreviewRequest() override;
    CloudSourcePreviewRequest(const CloudSourcePreviewRequest&) = delete;
    CloudSourcePreviewRequest& operator=(const CloudSourcePreviewRequest&) = delete;

    void start();
    void stop();
    const Ref<Item>& item() const { return item_; }
    CSDownloadProgress downloadProgress() const
    {
        return rawRequest_ ? rawRequest_->downloadProgress() : CSDownloadProgress{};
    }
    CloudSourcePreviewRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(CloudSourcePreviewRequestDelegate* delegate) { delegate_ = delegate; }

private:
    void dropRawRequest();
    void reportFailure(uint64_t result, std::shared_ptr<const RequestError> error);
    void reportSuccess(std::string path);
    // The written file's path, or empty when it could not be written.
    std::string writePreviewFile(const QByteArray& data, const QString& ext) const;

    void previewRequestDidComplete(CSPreviewRequestProtocol& request, const QByteArray& data,
                                   const QString& ext) override;
    void previewRequestDidFail(CSPreviewRequestProtocol& request, uint64_t errorType,
                               const RequestError* error) override;
    void previewRequestDidReauthorize(CSPreviewRequestProtocol& request,
                                      std::shared_ptr<CSCredentials> credentials) override;
    void previewRequestActivityDidHappen(CSPreviewRequestProtocol& request) override;

    std::shared_ptr<CSAccount> account_;
    std::shared_ptr<CSPreviewRequestProtocol> rawRequest_;
    Ref<Item> item_;
    std::string tempPath_;
    CloudSourcePreviewRequestDelegate* delegate_ = nullptr;
    bool isStopped_ = false;
};

} // namespace qv
