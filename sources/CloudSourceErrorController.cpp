/*
 * Turns the results of scans, deletions and sign-ins into one error state for the account's row,
 * with its texts and button. If the report page is showing, most errors are kept in
 * delayedErrorState_ and delayedError_, and sourcePageDidShow brings them up later; otherwise
 * sourcePageShowErrorState shows them at once. kStateNone stands for no error and takes the row
 * back to its overview. The report page has a scope error of its own, which is set separately and
 * shown as a bar by reportPageCheckItemAvailable.
 */
#include "sources/CloudSourceErrorController.h"

#include "engine/items/Item.h"
#include "platform/core/Assert.h"
#include "platform/core/Locale.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/core/RequestError.h"
#include "sources/QVSTItemView.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "sources/SourceTexts.h"

namespace qv {

std::optional<SourceErrorTexts> CloudSourceErrorController::errorTextsForState(
    uint64_t state, const std::shared_ptr<const RequestError>& error) const
{
    Source* regarded = source();
    const std::string name = regarded ? regarded->displayName() : std::string();
    auto hostButton = [this](const char* key, SourceAction action) {
        SourceButtonDescription button;
        button.title = SourcePageString(key);
        button.action = action;
        // The button holds the controller weakly and so does not keep it alive; without a host it
        // has no target.
        if (host())
            button.target = host()->weak_from_this();
        return button;
    };
    switch (state) {
    case kStateAuthError:
        return SourceErrorTexts{SourcePageString("Source_ErrorTitle_AuthError"),
                                SourcePageString("Source_ErrorMessage_AuthError"),
                                hostButton("Source_Button_Reauthorize", SourceAction::ReauthorizeCloudSource),
                                SourcePageStringWithName("Source_Menu_Reauthorize", name)};
    // The two keyring states and the two connection and server states below offer no button, only
    // a title and a message.
    case kStateKeyringWaiting:
        return SourceErrorTexts{SourcePageString("Source_ErrorTitle_KeyringWaiting"),
                                SourcePageString("Source_ErrorMessage_KeyringWaiting"), std::nullopt, std::nullopt};
    case kStateKeyringLocked:
        return SourceErrorTexts{SourcePageString("Source_ErrorTitle_KeyringLocked"),
                                SourcePageString("Source_ErrorMessage_KeyringLocked"), std::nullopt, std::nullopt};
    case kStateConnectionLost:
        return SourceErrorTexts{SourcePageString("Source_ErrorTitle_ConnectionLost"),
                                SourcePageString("Source_ErrorMessage_ConnectionLost"), std::nullopt, std::nullopt};
    case kStateInternalServerError:
        return SourceErrorTexts{SourcePageString("Source_ErrorTitle_InternalServerError"),
                                SourcePageString("Source_ErrorMessage_InternalServerError"), std::nullopt, std::nullopt};
    case kStateAPIError: {
        SourceButtonDescription viewLog;
        viewLog.title = SourcePageString("Source_Button_ViewLog");
        viewLog.action = SourceAction::ReportBug;
        // The error travels with the button, because the controller enables this action only when
        // an error is attached.
        viewLog.representedObject = error;
        return SourceErrorTexts{SourcePageString("Source_ErrorTitle_APIError"),
                                SourcePageString("Source_ErrorMessage_APIError"), viewLog,
                                SourcePageStringWithName("Source_Menu_ViewLog", name)};
    }
    case kStateDeletionIncomplete: {
        SourceErrorTexts texts{SourcePageString("Source_ErrorTitle_DeletionIncomplete"),
                               deletionIncompleteMessage_.empty()
                                   ? SourcePageString("Source_ErrorMessage_DeletionIncomplete")
                                   : deletionIncompleteMessage_,
                               std::nullopt, std::nullopt};
        // Viewing what is left makes sense only with a scanned tree, so without one the texts have
        // no button and no menu title.
        if (regarded && regarded->topmostDirectory()) {
            texts.button = hostButton("Source_Button_View", SourceAction::ErrorViewSource);
            texts.menuTitle = SourcePageStringWithName("Source_Menu_View", name);
        }
        return texts;
    }
    // kStateNone and unknown states have no texts. Callers take the empty result as no error to
    // show.
    default: return std::nullopt;
    }
}

void CloudSourceErrorController::sourcePageShowErrorState(uint64_t state,
                                                          const std::shared_ptr<const RequestError>& error)
{
    // Remembered even without a host, since deletionIncompleteDidDismiss later compares it to
    // decide whether the row must change.
    showingErrorState_ = state;
    SourceController* controller = host();
    if (!controller)
        return;
    // Without texts the row returns to its overview, unless it is showing progress, which must not
    // be replaced while work is running.
    const auto texts = errorTextsForState(state, error);
    if (texts)
        controller->setErrorStateWithErrorTitle(texts->title, texts->message, texts->button, texts->menuTitle);
    else if (!controller->sourceView() || !controller->sourceView()->isProgressState())
        controller->setOverviewStateWithAnimation(true);
    // Runs for errors as well as for the overview, so each change of state also asks for new space
    // figures. The controller ignores it when unauthorised or already asking.
    controller->refreshSourceAsync();
}

std::string CloudSourceErrorController::scanningDidFailWithResult(uint64_t result,
                                                                  const std::shared_ptr<const RequestError>& error)
{
    uint64_t state = kStateNone;
    switch (result) {
    // A timeout is shown as a lost connection. A result not listed here trips the assertion and
    // otherwise leaves kStateNone, which gives an empty title.
    case kFileRequestResultTimedOut:
    case kCloudResultConnectionLost: state = kStateConnectionLost; break;
    case kCloudResultAuthError: state = kStateAuthError; break;
    case kCloudResultInternalServerError: state = kStateInternalServerError; break;
    case kCloudResultAPIError: state = kStateAPIError; break;
    default: QV_ASSERT(false, "Invalid case for files result %lu", (unsigned long)result); break;
    }
    // The row is out of sight while the report page is showing, so state and error wait together
    // for sourcePageDidShow.
    if (isReportPageShowing()) {
        delayedErrorState_ = state;
        delayedError_ = error;
    } else {
        sourcePageShowErrorState(state, error);
    }
    // The title is returned even when the display is put off, so the caller can use it straight
    // away.
    const auto texts = errorTextsForState(state, error);
    return texts ? texts->title : std::string();
}

void CloudSourceErrorController::deletionDidStart()
{
    // Notices left by the previous deletion would be wrong for the new one, so both the row's and
    // the table's are taken down first.
    dismissDeletionIncomplete();
    dismissDeletionIncompleteInTable();
}

void CloudSourceErrorController::deletionDidFinishWithResult(uint64_t result, bool allFilesDeleted)
{
    uint64_t state = kStateNone;
    switch (result) {
    case kFileRequestResultNone:
    case kCloudResultInternalServerError:
    // For these results what counts is whether everything went: an API error with all files
    // deleted shows nothing, while a result of none with files left is an incomplete deletion.
    case kCloudResultAPIError: state = allFilesDeleted ? kStateNone : kStateDeletionIncomplete; break;
    case kCloudResultConnectionLost: state = kStateConnectionLost; break;
    case kCloudResultAuthError: state = kStateAuthError; break;
    // A deletion that was stopped is not reported as an error.
    case kFileRequestResultStopped: break;
    default: QV_ASSERT(false, "Invalid case for files result %lu", (unsigned long)result); break;
    }
    if (state == kStateNone)
        return;
    // Cleared so that a reason from an earlier deletion cannot show up under this one;
    // errorTextsForState then falls back to the general message unless a new one is built below.
    deletionIncompleteMessage_.clear();
    if (state == kStateDeletionIncomplete)
        if (const SourceController* controller = host(); controller && !controller->deletionFailures().empty()) {
            // The count of what stayed, then the first reason (its own count and first item).
            Source* regarded = source();
            const size_t stayed = regarded ? regarded->collector().collectedItems().size() : 0;
            // Works from the inside out: with 3 items still collected, the plural form for 3 is
            // chosen, then "3" is filled in, then the first failure text. The count must go in
            // before the reason, or the two would swap places.
            deletionIncompleteMessage_ =
                insertIntoFormat(insertIntoFormat(stringWithPluralFormat(
                                                      SourcePageString("Source_ErrorMessage_DeletionIncompleteReason"),
                                                      {double(stayed)}),
                                                  std::to_string(stayed)),
                                 controller->deletionFailures().front());
        }
    // Both marks are set for a lost connection and a refused sign-in too, not only for an
    // incomplete deletion.
    setIsDeletionIncompleteShowing(true);
    setIsDeletionIncompleteInTableShowing(true);
    if (isReportPageShowing()) {
        delayedErrorState_ = state;
        delayedError_.reset();
    } else {
        sourcePageShowErrorState(state, nullptr);
    }
}

void CloudSourceErrorController::sourcePageErrorStateCloseButtonDidClick()
{
    if (!isReportPageShowing())
        sourcePageShowErrorState(kStateNone, nullptr);
}

void CloudSourceErrorController::sourcePageDidShow()
{
    // If the common part declines, the waiting error is kept for a later showing.
    if (!commonSourcePageDidShow() || delayedErrorState_ == 0)
        return;
    // Taken out and cleared before it is shown, so the same error is not delivered again the next
    // time the page appears.
    const uint64_t state = delayedErrorState_;
    auto error = std::move(delayedError_);
    delayedErrorState_ = 0;
    delayedError_.reset();
    sourcePageShowErrorState(state, error);
}

void CloudSourceErrorController::deletionIncompleteDidDismiss()
{
    // The notice may be waiting or already on the row, so both places are checked. A different
    // error in either place is left as it is.
    if (delayedErrorState_ == kStateDeletionIncomplete) {
        delayedErrorState_ = 0;
        delayedError_.reset();
    }
    if (showingErrorState_ == kStateDeletionIncomplete)
        sourcePageShowErrorState(kStateNone, nullptr);
}

void CloudSourceErrorController::authorizationDidChange(bool authorized)
{
    if (authorized) {
        // Drops whatever error is waiting, not just a sign-in error, so an old one does not appear
        // after the account works again.
        delayedErrorState_ = 0;
        delayedError_.reset();
        if (!isReportPageShowing())
            sourcePageShowErrorState(kStateNone, nullptr);
        if (isReportPageOnRegardedSource())
            setReportScopeError(0);
        return;
    }
    if (isReportPageShowing()) {
        delayedErrorState_ = kStateAuthError;
        delayedError_.reset();
    } else {
        sourcePageShowErrorState(kStateAuthError, nullptr);
    }
    // The row and the report page are separate: while the row's error waits, the open report page
    // can show the problem at once if it is on this source.
    if (isReportPageOnRegardedSource())
        setReportScopeError(kErrorScopeAuthError);
}

void CloudSourceErrorController::keyringDidNotAnswer(bool locked)
{
    const uint64_t state = locked ? kStateKeyringLocked : kStateKeyringWaiting;
    // Follows the same waiting rule as the other errors but sets no scope error for the report
    // page.
    if (isReportPageShowing()) {
        delayedErrorState_ = state;
        delayedError_.reset();
    } else {
        sourcePageShowErrorState(state, nullptr);
    }
}

void CloudSourceErrorController::serverErrorDidHappen(uint64_t state, uint64_t scopeError,
                                                      const std::shared_ptr<const RequestError>& error)
{
    // A server error replaces any waiting one but does not wait itself: with the report page
    // showing, the row is left alone and the error appears at most in that page's bar.
    delayedErrorState_ = 0;
    delayedError_.reset();
    if (!isReportPageShowing())
        sourcePageShowErrorState(state, error);
    if (isReportPageOnRegardedSource()) {
        setReportScopeError(scopeError);
        // Stored before the check below, which passes it to the bar. The check is called without
        // an item because only the bar needs updating here.
        reportScopeErrorRepresentedObject_ = error;
        reportPageCheckItemAvailable(nullptr, nullptr);
    }
}

void CloudSourceErrorController::internalServerErrorDidHappen(const std::shared_ptr<const RequestError>& error)
{
    QV_LOG("Internal cloud server error: %s", error ? error->message.c_str() : "");
    serverErrorDidHappen(kStateInternalServerError, kErrorScopeInternalServerError, error);
}

void CloudSourceErrorController::apiErrorDidHappen(const std::shared_ptr<const RequestError>& error)
{
    serverErrorDidHappen(kStateAPIError, kErrorScopeAPIError, error);
}

int CloudSourceErrorController::reportPageCheckItemAvailable(Item* item, bool* outIsTopmostDirAvailable)
{
    Source* cloud = source();
    uint64_t code = 0;
    // Being offline outranks missing credentials, and both outrank a stored scope error. Only when
    // none applies does the base class do the check.
    if (cloud && cloud->isOffline())
        code = kErrorScopeConnectionLost;
    else if (cloud && cloud->isUnauthorized())
        code = kErrorScopeAuthError;
    else if (reportScopeError() == 0)
        return SourceErrorController::reportPageCheckItemAvailable(item, outIsTopmostDirAvailable);
    else
        code = reportScopeError();
    // A stored code that was outranked is dropped. With an API error stored and the account
    // offline, the bar shows the lost connection and the stored code becomes 0, so the API error
    // does not return once the account is online.
    if (reportScopeError() != code)
        setReportScopeError(0);
    reportPageShowErrorScopeBar(code, std::nullopt, reportScopeErrorRepresentedObject_);
    if (!item || !cloud)
        return 0;
    // The bar does not decide the answer: the item is still looked up, giving 0 if the service no
    // longer lists it and 1 otherwise.
    return cloud->itemExistsAtPath(item->fullPath(), item);
}

} // namespace qv
