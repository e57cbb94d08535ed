#pragma once
// The preview request a service account makes (factoryPreviewRequest): the
// content of one file (or an exported or thumbnail form) in memory, with the
// file-name extension that fits it. Reports on the main thread.
//
// Failure types: 1 authorisation, 2 the service's error, 3 internal server
// error, 4 connection or other, 5 the file no longer exists.

#include "platform/core/RequestError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

class CSCredentials;
class CSPreviewRequestDelegate;

// How far a download is: the bytes received, and whether they are the file
// as stored (so the item's size is their total) or a form the service makes
// for it (an export, a thumbnail) whose size nobody knows beforehand.
struct CSDownloadProgress {
    uint64_t receivedBytes = 0;
    bool isFileAsStored = true;
};

class CSPreviewRequestProtocol {
public:
    virtual ~CSPreviewRequestProtocol() = default;
    virtual void start() = 0;
    // No delegate call follows.
    virtual void stop() = 0;
    virtual const std::shared_ptr<CSCredentials>& credentials() const = 0;
    virtual CSPreviewRequestDelegate* delegate() const = 0;
    virtual void setDelegate(CSPreviewRequestDelegate* delegate) = 0;
    // The running download's progress (nothing received while none runs).
    virtual CSDownloadProgress downloadProgress() const { return {}; }
};

class CSPreviewRequestDelegate {
public:
    virtual ~CSPreviewRequestDelegate() = default;
    // `ext` may be empty.
    virtual void previewRequestDidComplete(CSPreviewRequestProtocol& request, const QByteArray& data,
                                           const QString& ext) = 0;
    // `error` is null where there is none to pass on (a refused token refresh).
    virtual void previewRequestDidFail(CSPreviewRequestProtocol& request, uint64_t errorType,
                                       const RequestError* error) = 0;
    virtual void previewRequestDidReauthorize(CSPreviewRequestProtocol& request,
                                              std::shared_ptr<CSCredentials> credentials) = 0;
    virtual void previewRequestActivityDidHappen(CSPreviewRequestProtocol& request) = 0;
    virtual void previewRequestDidPause(CSPreviewRequestProtocol&) {}
};

// ----- The service's download request (one class per service)

class CSPreviewRawRequestDelegate;

enum CSPreviewRawErrorType : uint64_t {
    kCSPreviewRawErrorService = 1,        // an error of the service
    kCSPreviewRawErrorTokenRejected = 2,  // the access token was refused
    kCSPreviewRawErrorNotFound = 3,       // the file no longer exists
    kCSPreviewRawErrorInternalServer = 4, // the service's internal error
};

class CSPreviewRawRequestProtocol {
public:
    virtual ~CSPreviewRawRequestProtocol() = default;
    virtual void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) = 0;
    virtual void stop() = 0;
    // Lets go of the delegate and whatever the request holds.
    virtual void dispose() = 0;
    virtual void setDelegate(CSPreviewRawRequestDelegate* delegate) = 0;
    virtual CSDownloadProgress downloadProgress() const { return {}; }
};

class CSPreviewRawRequestDelegate {
public:
    virtual ~CSPreviewRawRequestDelegate() = default;
    virtual void previewRawRequestDidComplete(CSPreviewRawRequestProtocol& request, const QByteArray& data,
                                              const QString& ext) = 0;
    virtual void previewRawRequestDidFail(CSPreviewRawRequestProtocol& request, uint64_t errorType,
                                          const RequestError& error) = 0;
    virtual void previewRawRequestActivityDidHappen(CSPreviewRawRequestProtocol& request) = 0;
};

} // namespace qv
