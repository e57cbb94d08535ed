#pragma once
// The services' delete and download requests seen by the deletion and preview
// bases: what a failed reply means to them, and the plumbing every service's
// raw request shares (its delegate, its report calls).

#include "cloud/deletion/CSDeletionRequestProtocol.h"
#include "cloud/preview/CSPreviewRequestProtocol.h"
#include "cloud/requests/CSStatusErrorData.h"

#include <QJsonValue>

namespace qv {

// A dropped connection is both bases' "anything else" type 0, a reply too
// large their service error (CSDeletionRawErrorTypeForConnectionFailure and
// its sibling in CloudRequestSupport).

// In this order: 401 token rejected, 404 not found (gone already), 403
// skipped, 429 rate limited, 501-599 internal server error, any other status
// (or no error data) a service error.
// The deletion base's raw error type of any service's error data that
// answers the usual questions (authorisation, not found, permission, rate
// limit, internal server error); null is a plain service error.
template <class ErrorData>
uint64_t CSDeletionRawErrorTypeFor(const ErrorData* errorData)
{
    if (!errorData)
        return kCSDeletionRawErrorService;
    if (errorData->isAuthError())
        return kCSDeletionRawErrorTokenRejected;
    if (errorData->isFileNotFoundError())
        return kCSDeletionRawErrorNotFound;
    if (errorData->isPermissionError())
        return kCSDeletionRawErrorSkipped;
    if (errorData->isRateLimitedError())
        return kCSDeletionRawErrorRateLimited;
    if (errorData->isInternalServerError())
        return kCSDeletionRawErrorInternalServer;
    return kCSDeletionRawErrorService;
}

uint64_t CSDeletionRawErrorTypeForErrorData(const CSStatusErrorData* errorData);
// 401 token rejected, 404 not found, 501-599 internal server error, else
// (also without error data) a service error.
uint64_t CSPreviewRawErrorTypeForErrorData(const CSStatusErrorData* errorData);

class CSServiceDeletionRawRequest : public CSDeletionRawRequestProtocol {
public:
    void setDelegate(CSDeletionRawRequestDelegate* delegate) override { delegate_ = delegate; }
    void dispose() override { delegate_ = nullptr; }

protected:
    // Each is the request's last act: the base may drop the request inside.
    void reportCompleted();
    void reportConnectionError(const RequestError& error);
    void reportErrorData(const CSStatusErrorData& errorData, double waitTime, const RequestError& serverError);

private:
    CSDeletionRawRequestDelegate* delegate_ = nullptr;
};

class CSServicePreviewRawRequest : public CSPreviewRawRequestProtocol {
public:
    void setDelegate(CSPreviewRawRequestDelegate* delegate) override { delegate_ = delegate; }
    void dispose() override { delegate_ = nullptr; }

protected:
    void reportContent(const QByteArray& data, const QString& ext);
    void reportFailure(uint64_t errorType, const RequestError& error);
    // A reply other than 200: its type by the error data; the service's own
    // error "[<class>] [<status>] <reply>" in the domain of the preview class.
    void reportStatusFailure(const char* previewClassName, uint64_t status, const CSStatusErrorData* errorData,
                             const QJsonValue& rawReply);
    void reportActivity();

private:
    CSPreviewRawRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
