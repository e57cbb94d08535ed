#pragma once
// The deletion request a service account makes (factoryDeletionRequest) and
// how it reports: one web request per item, run in bunches, with progress,
// pauses for rate limits and token refreshes. The items to delete arrive as
// CSDeletionRequestItem values built by the cloud deletion adapter; the
// request answers the indexes of the items that are gone.

#include "engine/streams/NSUIntegerArray.h"
#include "platform/core/RequestError.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace qv {

class CSCredentials;
class CSDeletionRequestDelegate;
class CSProgressRequestDelegate;

// One item to delete, as the service addresses it: its identifier (or path),
// the parent it is removed from when it sits in several folders, and what
// the service needs to choose the right call.
class CSDeletionRequestItem {
public:
    CSDeletionRequestItem() = default;
    CSDeletionRequestItem(QString itemID, QString parentID, bool multiParent, bool sharedWithMe, bool isDirectory)
        : multiParent_(multiParent), sharedWithMe_(sharedWithMe), isDirectory_(isDirectory),
          itemID_(std::move(itemID)), parentID_(std::move(parentID))
    {
    }

    bool multiParent() const { return multiParent_; }
    void setMultiParent(bool value) { multiParent_ = value; }
    bool sharedWithMe() const { return sharedWithMe_; }
    void setSharedWithMe(bool value) { sharedWithMe_ = value; }
    bool isDirectory() const { return isDirectory_; }
    void setIsDirectory(bool value) { isDirectory_ = value; }
    const QString& itemID() const { return itemID_; }
    void setItemID(QString value) { itemID_ = std::move(value); }
    const QString& parentID() const { return parentID_; }
    void setParentID(QString value) { parentID_ = std::move(value); }

private:
    bool multiParent_ = false;
    bool sharedWithMe_ = false;
    bool isDirectory_ = false;
    QString itemID_;
    QString parentID_;
};

class CSDeletionRequestProtocol {
public:
    virtual ~CSDeletionRequestProtocol() = default;
    virtual void start() = 0;
    // No delegate call follows.
    virtual void stop() = 0;
    // Indexes into the items the request was made with: the items that were
    // deleted or were not found at the service.
    virtual const NSUIntegerArray& deletedItemIndexes() const = 0;
    // Indexes of items the service refused to delete (a 403, a read-only
    // item), with the service's message. None by default.
    virtual const std::map<uint64_t, std::string>& refusedItems() const
    {
        static const std::map<uint64_t, std::string> none;
        return none;
    }
    // Indexes of items whose removal from the user's view the service did
    // not take (still shared with them another way), with why. None by
    // default.
    virtual const std::map<uint64_t, std::string>& accessKeptItems() const
    {
        static const std::map<uint64_t, std::string> none;
        return none;
    }
    virtual const std::shared_ptr<CSCredentials>& credentials() const = 0;
    virtual double minProgressStep() const = 0;
    virtual void setMinProgressStep(double step) = 0;
    virtual CSDeletionRequestDelegate* delegate() const = 0;
    virtual void setDelegate(CSDeletionRequestDelegate* delegate) = 0;
    virtual CSProgressRequestDelegate* progressDelegate() const = 0;
    virtual void setProgressDelegate(CSProgressRequestDelegate* delegate) = 0;
};

// Error types as every service request reports them (CSScanRequest.h):
// 1 authorisation, 2 service error, 3 internal server error, 4 connection or other.
class CSDeletionRequestDelegate {
public:
    virtual ~CSDeletionRequestDelegate() = default;
    virtual void deletionRequestDidStart(CSDeletionRequestProtocol&) {}
    virtual void deletionRequestDidComplete(CSDeletionRequestProtocol& request) = 0;
    virtual void deletionRequestDidFail(CSDeletionRequestProtocol& request, const RequestError& error,
                                        uint64_t errorType) = 0;
    virtual void deletionRequestDidReauthorize(CSDeletionRequestProtocol& request,
                                               std::shared_ptr<CSCredentials> credentials) = 0;
    virtual void deletionRequestActivityDidHappen(CSDeletionRequestProtocol& request) = 0;
    virtual void deletionRequestDidPause(CSDeletionRequestProtocol& request) = 0;
};

class CSProgressRequestDelegate {
public:
    virtual ~CSProgressRequestDelegate() = default;
    // The progress so far, a fraction from 0 to 1 that never goes back.
    virtual void progressRequestDidAdvanceToPercent(CSDeletionRequestProtocol& request, double fraction) = 0;
};

// ----- The per-item web request of a service (one class per service)

class CSDeletionRawRequestDelegate;

// Outcomes of a raw request besides completion.
enum CSDeletionRawErrorType : uint64_t {
    kCSDeletionRawErrorSkipped = 1,        // the item cannot be deleted: it stays
    kCSDeletionRawErrorInternalServer = 2, // the service's internal error
    kCSDeletionRawErrorService = 3,        // another error of the service
    kCSDeletionRawErrorTokenRejected = 4,  // the access token was refused
    kCSDeletionRawErrorRateLimited = 5,    // too many requests: wait and resume
    kCSDeletionRawErrorNotFound = 6,       // already gone: counts as deleted
    kCSDeletionRawErrorAccessKept = 7,     // the user's access was not removed: it stays
};

class CSDeletionRawRequestProtocol {
public:
    virtual ~CSDeletionRawRequestProtocol() = default;
    virtual void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) = 0;
    // Ends the running web request; the request may be started again.
    virtual void stop() = 0;
    // Lets go of the delegate and whatever the request holds.
    virtual void dispose() = 0;
    virtual bool isStarted() const = 0;
    // The item's index in the deletion request's items.
    virtual uint64_t requestTag() const = 0;
    virtual void setDelegate(CSDeletionRawRequestDelegate* delegate) = 0;
};

class CSDeletionRawRequestDelegate {
public:
    virtual ~CSDeletionRawRequestDelegate() = default;
    virtual void deletionRawRequestDidComplete(CSDeletionRawRequestProtocol& request, bool isDeleted) = 0;
    // waitTime: the service's Retry-After in seconds, 0 when it sent none.
    virtual void deletionRawRequestDidFail(CSDeletionRawRequestProtocol& request, const RequestError& error,
                                           uint64_t errorType, double waitTime) = 0;
};

} // namespace qv
