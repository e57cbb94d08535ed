#pragma once
// What the user is told when something goes wrong with a source: an error
// state on the source's row (title, message, a button and a menu item), and a
// message on the report page's error bar while that page shows the source.
// The base holds the link to its host (the source controller that owns it),
// the report page's state, the deletion-incomplete notices and the pending
// report error, shows and hides the report page's error bar, and checks
// whether what the report page shows still exists. The volume, folder and
// cloud controllers add the row's states and the reaction to each event.
// Main thread only.
//
// Test fakes may derive with no host and answer only the scan and deletion
// events: the other events do nothing unless a concrete controller says.

#include "sources/SourceCommands.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class Item;
class ReportPageController;
class Source;
class SourceController;
struct RequestError;

// Why the privileged helper could not be reached: what the last attempt
// found missing (pkexec, an installation for all users), else the text of
// `fallbackKey` in `table`.
std::string AdminHelperUnavailableMessage(const char* table, const char* fallbackKey);

// The codes of the report page's error bar.
enum ErrorScopeMessage : uint64_t {
    kErrorScopeNone = 0,
    kErrorScopeNoVolume = 1,
    kErrorScopeNoFolder = 2,
    kErrorScopeNoFile = 3,
    kErrorScopeNoCurrentFolder = 4,
    kErrorScopeNoTopmostFolder = 5,
    kErrorScopeNoAdminHelper = 6,
    kErrorScopeDeletionTimedOut = 7,
    kErrorScopeAuthError = 8,
    kErrorScopeConnectionLost = 9,
    kErrorScopeInternalServerError = 10,
    kErrorScopeAPIError = 11,
};

class SourceErrorController {
public:
    SourceErrorController() = default;
    // The host owns this controller and outlives it.
    explicit SourceErrorController(SourceController* host) : host_(host) {}
    virtual ~SourceErrorController() = default;
    SourceErrorController(const SourceErrorController&) = delete;
    SourceErrorController& operator=(const SourceErrorController&) = delete;

    SourceController* host() const { return host_; }

    // ----- Events of the source controller
    virtual void scanningDidStart() = 0;
    virtual void scanningDidCancel() = 0;
    virtual void scanningDidCompleteWillView(bool willView) = 0;
    // Returns the title of the state chosen (handed to the scan queue's
    // failure notification).
    virtual std::string scanningDidFailWithResult(uint64_t result, const std::shared_ptr<const RequestError>& error)
        = 0;
    virtual void viewingDidStart() = 0;
    virtual void deletionDidStart() = 0;
    virtual void deletionDidFinishWithResult(uint64_t result, bool allFilesDeleted) = 0;
    virtual void volumeDidMount() {}
    virtual void volumeDidUnmount() {}
    virtual void sourcePageErrorStateCloseButtonDidClick() {}
    virtual void sourcePageDidShow() {}
    virtual void reportPageDidShow() {}
    // Hooks of the availability check and the notices.
    virtual void topmostDirectoryDidUnmount() {}
    virtual void topmostDirectoryDidMount() {}
    virtual void deletionIncompleteDidDismiss() {}

    // ----- State
    bool isReportPageShowing() const { return isReportPageShowing_; }
    bool isDeletionIncompleteShowing() const { return isDeletionIncompleteShowing_; }
    void setIsDeletionIncompleteShowing(bool showing) { isDeletionIncompleteShowing_ = showing; }
    bool isDeletionIncompleteInTableShowing() const { return isDeletionIncompleteInTableShowing_; }
    void setIsDeletionIncompleteInTableShowing(bool showing) { isDeletionIncompleteInTableShowing_ = showing; }
    uint64_t reportScopeError() const { return reportScopeError_; }
    // A new error to tell: shown even in the words of a bar closed before.
    void setReportScopeError(uint64_t error);
    uint64_t reportPageLastErrorScopeMessage() const { return reportPageLastErrorScopeMessage_; }

    // The report page shows this host's source (in front or not).
    bool isReportPageBoundToRegardedSource() const;
    // In front and bound to this source.
    bool isReportPageOnRegardedSource() const { return isReportPageShowing_ && isReportPageBoundToRegardedSource(); }
    bool isScanning() const;
    bool isDeleting() const;
    Source* source() const;

    // ----- Shared operations
    bool commonSourcePageDidShow();
    bool commonReportPageDidShow();
    bool commonSourceDidMount();
    bool commonSourceDidUnmount();
    void reportPageShowErrorScopeBar(uint64_t code, const std::optional<std::string>& representedPath,
                                     const std::shared_ptr<const RequestError>& representedError = {});
    // Hidden, with nothing to say: a later message is new, whatever its words.
    void reportPageHideErrorScopeBar();
    // The user closed the report page's error bar, which said `message`: the
    // same words stay unsaid until the bar has had nothing to say or a new
    // error comes.
    void reportPageErrorScopeBarWasClosed(const std::string& message);
    // 0 missing, 1 exists, 2 unknown: the item's existence, with the error
    // bar shown for what is gone. `outIsTopmostDirAvailable` may be null.
    virtual int reportPageCheckItemAvailable(Item* item, bool* outIsTopmostDirAvailable);
    void reportPagePreviewWasNotPossible();
    void windowDidBecomeActive();
    void dismissDeletionIncomplete();
    void dismissDeletionIncompleteInTable();

    // The text and button of a report error code (table "ReportPageView").
    // Any other code is a programming error.
    std::optional<SourceButtonDescription> errorScopeButton(uint64_t code,
                                                            const std::shared_ptr<const RequestError>& error) const;
    static std::string errorScopeMessageText(uint64_t code);

private:
    SourceController* host_ = nullptr;
    uint64_t reportPageLastErrorScopeMessage_ = 0;
    bool isReportPageShowing_ = false;
    bool isDeletionIncompleteShowing_ = false;
    bool isDeletionIncompleteInTableShowing_ = false;
    uint64_t reportScopeError_ = 0;
    std::optional<std::string> closedErrorScopeMessage_;
};

} // namespace qv
