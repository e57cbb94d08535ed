#pragma once
// The error controller of a cloud account's row: authorisation, connection,
// server and interface errors of its scans and deletions become the row's
// error states, or the report page's error bar while that page shows the
// account. It takes no catalog locks (accounts do not vanish with a mount).
// Main thread only.

#include "sources/SourceErrorStates.h"

namespace qv {

// Results of cloud requests beyond those of file requests.
enum CloudRequestResult : uint64_t {
    kCloudResultConnectionLost = 6,
    kCloudResultAuthError = 7,
    kCloudResultInternalServerError = 9,
    kCloudResultAPIError = 10,
};

class CloudSourceErrorController : public SourceErrorController {
public:
    enum : uint64_t {
        kStateNone = 0,
        kStateAuthError = 1,
        kStateConnectionLost = 2,
        kStateInternalServerError = 3,
        kStateAPIError = 4,
        kStateDeletionIncomplete = 5,
        kStateKeyringWaiting = 6,
        kStateKeyringLocked = 7,
    };

    using SourceErrorController::SourceErrorController;

    uint64_t delayedErrorState() const { return delayedErrorState_; }
    const std::shared_ptr<const RequestError>& delayedError() const { return delayedError_; }
    uint64_t showingErrorState() const { return showingErrorState_; }
    // What the last incomplete deletion left, as the row says it: how many
    // items stayed and the first reason; empty when no reason is known.
    const std::string& deletionIncompleteMessage() const { return deletionIncompleteMessage_; }

    // The texts of a state; nullopt for state 0 and unknown states.
    std::optional<SourceErrorTexts> errorTextsForState(uint64_t state,
                                                       const std::shared_ptr<const RequestError>& error) const;
    void sourcePageShowErrorState(uint64_t state, const std::shared_ptr<const RequestError>& error);

    void volumeDidMount() override { commonSourceDidMount(); }
    void volumeDidUnmount() override { commonSourceDidUnmount(); }
    void scanningDidStart() override {}
    void scanningDidCancel() override {}
    void scanningDidCompleteWillView(bool) override {}
    void scanningDidComplete() {}
    std::string scanningDidFailWithResult(uint64_t result, const std::shared_ptr<const RequestError>& error) override;
    void viewingDidStart() override {}
    void deletionDidStart() override;
    void deletionDidFinishWithResult(uint64_t result, bool allFilesDeleted) override;
    void sourcePageErrorStateCloseButtonDidClick() override;
    void sourcePageDidShow() override;
    void reportPageDidShow() override { commonReportPageDidShow(); }
    void deletionIncompleteDidDismiss() override;

    void authorizationDidChange(bool authorized);
    // The account's tokens are not read yet: the keyring has not answered
    // (locked false) or is locked. The row says so instead of asking for a
    // new sign-in.
    void keyringDidNotAnswer(bool locked);
    void internalServerErrorDidHappen(const std::shared_ptr<const RequestError>& error);
    void apiErrorDidHappen(const std::shared_ptr<const RequestError>& error);
    int reportPageCheckItemAvailable(Item* item, bool* outIsTopmostDirAvailable) override;

private:
    void serverErrorDidHappen(uint64_t state, uint64_t scopeError, const std::shared_ptr<const RequestError>& error);

    uint64_t delayedErrorState_ = 0;
    std::shared_ptr<const RequestError> delayedError_;
    uint64_t showingErrorState_ = 0;
    std::shared_ptr<const RequestError> reportScopeErrorRepresentedObject_;
    std::string deletionIncompleteMessage_;
};

} // namespace qv
