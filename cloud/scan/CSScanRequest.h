#pragma once
// The scan request a service account makes (factoryScanRequest): it lists a
// folder of the service recursively and builds the items through the
// builder it was given, on the builder queue. It reports on the main thread.

#include "platform/core/RequestError.h"

#include <cstdint>
#include <memory>

namespace qv {

class AbsoluteProgressCounter;
class CSCredentials;
class CSScanRequestDelegate;

// Error types every service request reports.
enum CSRequestErrorType : uint64_t {
    kCSErrorTypeAuthorization = 1,  // the credentials were refused and could not be refreshed
    kCSErrorTypeService = 2,        // the service answered with an error
    kCSErrorTypeInternalServer = 3, // the service reported an internal server error
    kCSErrorTypeConnection = 4,     // the connection failed
    kCSErrorTypeNotFound = 5,       // the folder (or item) no longer exists at the service
};

class CSScanRequestProtocol {
public:
    virtual ~CSScanRequestProtocol() = default;
    virtual void start() = 0;
    // No delegate call follows.
    virtual void stop() = 0;
    // The total the progress counter counts against (the bytes expected).
    virtual void setTotalBytes(uint64_t totalBytes) = 0;
    virtual CSScanRequestDelegate* delegate() const = 0;
    virtual void setDelegate(CSScanRequestDelegate* delegate) = 0;
    // Counts scanned bytes against the total; null before there is one.
    virtual const AbsoluteProgressCounter* progressCounter() const = 0;
};

class CSScanRequestDelegate {
public:
    virtual ~CSScanRequestDelegate() = default;
    virtual void scanRequestDidStart(CSScanRequestProtocol&) {}
    virtual void scanRequestDidPause(CSScanRequestProtocol&) {}
    virtual void scanRequestDidReauthorize(CSScanRequestProtocol& request,
                                           std::shared_ptr<CSCredentials> credentials) = 0;
    virtual void scanRequestActivityDidHappen(CSScanRequestProtocol& request) = 0;
    virtual void scanRequestDidComplete(CSScanRequestProtocol& request) = 0;
    virtual void scanRequestDidFail(CSScanRequestProtocol& request, const RequestError& error,
                                    uint64_t errorType) = 0;
};

} // namespace qv
