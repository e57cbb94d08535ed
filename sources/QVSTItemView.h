#pragma once
// One row of the source table as its source controller drives it: the
// overview, progress and error states, the scan progress, the overview data
// and the deletion progress, and the state buttons. The window subsystem
// implements it. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv {

struct SourceButton;

class QVSTItemView {
public:
    virtual ~QVSTItemView() = default;

    virtual void setAdmin(bool admin) = 0;
    // The source has a scanned tree.
    virtual void setReady(bool ready) = 0;
    virtual bool isProgressState() const = 0;
    virtual void performLayout() = 0;

    virtual void setOverviewStateWithAnimation(bool animated) = 0;
    virtual void setProgressStateWithAnimation(bool animated) = 0;
    virtual void setErrorState() = 0;
    virtual void updateErrorTitle(const std::string& title, const std::string& errorMessage) = 0;

    // 0..1.
    virtual void updateScanProgress(double progress) = 0;
    virtual void updateScanProgressActiveMessage(const std::string& message) = 0;
    virtual void updateScanProgressWaitingMessage(const std::string& message) = 0;
    virtual void updateScanProgressWaiting(bool waiting) = 0;
    virtual void updateScanProgressAnimationPaused(bool paused) = 0;

    // Access type: 0 normal, 1 read-only, 2 restricted.
    virtual void updateDescription(const std::string& icon, uint8_t accessType, bool isError, const std::string& name,
                                   const std::string& sourceDescription, std::optional<uint64_t> capacityBytes)
        = 0;
    // freeIsAvailable: the free figure is what the user can still write
    // (a volume's, root's reserve left out), said as available.
    virtual void updateGauge(bool visible, uint64_t capacityBytes, uint64_t usedBytes, uint64_t freeBytes,
                             uint64_t reservedBytes, bool overflow, bool freeIsAvailable)
        = 0;
    virtual void updateScannedBytes(bool visible, uint64_t scannedBytes) = 0;
    // The scanned figure leaves out a folder below that no scan read.
    virtual void updateScannedUnread(bool /*unreadBelow*/) {}
    virtual void updateDeletionProgress(bool visible, bool showPercents, double progress, uint8_t phase) = 0;
    // A question holds the countdown the deletion progress stands for.
    virtual void updateDeletionProgressHeld(bool held) = 0;
    // A neighbour row of the same disk adjoins.
    virtual void updateEdge(bool topAdjacent, bool bottomAdjacent) = 0;

    // The state buttons as the controller keeps them (SourceRowButtons.h);
    // the star is null for a source that cannot be starred. Called again
    // whenever a button changes; views without buttons ignore them.
    virtual void updateOverviewButton(const std::shared_ptr<SourceButton>& button,
                                      const std::shared_ptr<SourceButton>& starButton)
    {
        (void)button, (void)starButton;
    }
    virtual void updateProgressButton(const std::shared_ptr<SourceButton>& button,
                                      const std::shared_ptr<SourceButton>& starButton)
    {
        (void)button, (void)starButton;
    }
    virtual void updateErrorButton(const std::shared_ptr<SourceButton>& button,
                                   const std::shared_ptr<SourceButton>& starButton)
    {
        (void)button, (void)starButton;
    }
};

} // namespace qv
