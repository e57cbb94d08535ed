#pragma once
// The error states of the source rows and the shared behaviour of the volume
// and folder error controllers: which result of a scan or deletion becomes
// which state, when a state waits for the source page to return, and when
// the catalog's lock on the source is taken and released. Main thread only.

#include "engine/scan/ScanRequestProtocol.h"
#include "sources/SourceErrorController.h"

#include <optional>
#include <string>

namespace qv {

// What a row shows in an error state.
struct SourceErrorTexts {
    std::string title;
    std::string message;
    std::optional<SourceButtonDescription> button;
    std::optional<std::string> menuTitle;
};

// The volume and folder controllers.
class FileSourceErrorController : public SourceErrorController {
public:
    // States shared by volumes and folders (folders add restricted 6 and
    // make deletion-incomplete 7).
    enum : uint64_t {
        kStateNone = 0,
        kStateTimedOut = 1,
        kStateDiskRemoved = 2,
        kStateFolderRemoved = 3,
        kStateAdminScanFailed = 4,
        kStateAdminDeletionFailed = 5,
    };

    using SourceErrorController::SourceErrorController;

    uint64_t delayedErrorState() const { return delayedErrorState_; }
    uint64_t showingErrorState() const { return showingErrorState_; }

    // The texts of a state; nullopt for state 0.
    virtual std::optional<SourceErrorTexts> errorTextsForState(uint64_t state) const = 0;
    void sourcePageShowErrorState(uint64_t state);

    void scanningDidStart() override;
    void scanningDidCancel() override;
    void scanningDidCompleteWillView(bool willView) override;
    std::string scanningDidFailWithResult(uint64_t result, const std::shared_ptr<const RequestError>& error) override;
    void viewingDidStart() override;
    void deletionDidStart() override;
    void deletionDidFinishWithResult(uint64_t result, bool allFilesDeleted) override;
    void sourcePageErrorStateCloseButtonDidClick() override;
    void sourcePageDidShow() override;
    void reportPageDidShow() override { commonReportPageDidShow(); }
    void deletionIncompleteDidDismiss() override;

protected:
    virtual uint64_t deletionIncompleteState() const = 0;
    virtual bool isKeepState(uint64_t state) const = 0;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // The shared part of a mount of the source (or of its volume).
    void sourceDidMountCommon();
    // The texts of the states both kinds share.
    std::optional<SourceErrorTexts> commonErrorTexts(uint64_t state, bool isNetwork) const;
    std::optional<SourceErrorTexts> deletionIncompleteTexts() const;
    bool hasTree() const;
    std::string sourceDisplayName() const;
    SourceButtonDescription hostButton(const char* titleKey, SourceAction action) const;
    void setDelayedErrorState(uint64_t state) { delayedErrorState_ = state; }
    // Whether a survivor of the last deletion is one the privileged helper
    // could have removed (true when no reason was given).
    bool survivorsNeedTheHelper() const;
    // Whether a survivor of the last deletion has a reason of its own (not
    // only the Stop that left it).
    bool survivorsHaveReasons() const;

private:
    uint64_t delayedErrorState_ = 0;
    uint64_t showingErrorState_ = 0;
};

class VolumeSourceErrorController final : public FileSourceErrorController {
public:
    enum : uint64_t { kStateDeletionIncomplete = 6 };
    using FileSourceErrorController::FileSourceErrorController;

    std::optional<SourceErrorTexts> errorTextsForState(uint64_t state) const override;
    void volumeDidMount() override { sourceDidMountCommon(); }
    void volumeDidUnmount() override;

protected:
    uint64_t deletionIncompleteState() const override { return kStateDeletionIncomplete; }
    bool isKeepState(uint64_t state) const override { return state == kStateDiskRemoved; }
    void lock() override;
    void unlock() override;
};

class DirectorySourceErrorController final : public FileSourceErrorController {
public:
    enum : uint64_t { kStateRestricted = 6, kStateDeletionIncomplete = 7 };
    using FileSourceErrorController::FileSourceErrorController;

    std::optional<SourceErrorTexts> errorTextsForState(uint64_t state) const override;
    void directoryDidMount() { sourceDidMountCommon(); }
    void directoryDidUnmount();
    void volumeDidMount() override {}
    void volumeDidUnmount() override;
    void restrictedDidChange();
    void topmostDirectoryDidUnmount() override;
    void topmostDirectoryDidMount() override;

protected:
    uint64_t deletionIncompleteState() const override { return kStateDeletionIncomplete; }
    bool isKeepState(uint64_t state) const override
    {
        return state == kStateDiskRemoved || state == kStateFolderRemoved;
    }
    void lock() override;
    void unlock() override;
};

} // namespace qv
