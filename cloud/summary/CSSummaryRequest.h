#pragma once
// The space-summary request a service account makes (factorySummaryRequest):
// the account's quota, the user's permission identifier (handed to
// deletions) and the drive type. Reports on the main thread, once; error
// types as every service request: 1 authorisation, 2 the service's error,
// 3 internal server error, 4 connection lost.

#include "platform/core/RequestError.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

class CSCredentials;
class CSSummaryRequestDelegate;

class CSSummaryRequestProtocol {
public:
    virtual ~CSSummaryRequestProtocol() = default;
    virtual void start() = 0;
    // No delegate call follows.
    virtual void stop() = 0;
    virtual CSSummaryRequestDelegate* delegate() const = 0;
    virtual void setDelegate(CSSummaryRequestDelegate* delegate) = 0;
};

class CSSummaryRequestDelegate {
public:
    virtual ~CSSummaryRequestDelegate() = default;
    virtual void summaryRequestDidReauthorize(CSSummaryRequestProtocol& request,
                                              std::shared_ptr<CSCredentials> credentials) = 0;
    virtual void summaryRequestDidComplete(CSSummaryRequestProtocol& request, uint64_t totalSpace, uint64_t usedSpace,
                                           uint64_t teamUsedSpace, const QString& permissionID,
                                           const QString& driveType) = 0;
    virtual void summaryRequestDidFail(CSSummaryRequestProtocol& request, const RequestError& error,
                                       uint64_t errorType) = 0;
};

} // namespace qv
