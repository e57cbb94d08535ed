#pragma once
// The controllers of the volume and folder rows: each adds to the file
// source controller its error controller, the row's description and gauge
// (volumes) or scanned size (folders), the reaction to mounting and
// unmounting, the overview menu and its commands. Main thread only; made with
// std::make_shared.

#include "sources/DirectorySource.h"
#include "sources/FileSourceController.h"
#include "sources/SourceErrorStates.h"
#include "sources/VolumeSource.h"

namespace qv {

class VolumeSourceController final : public FileSourceController, public VolumeSourceObserver {
public:
    using FileSourceController::FileSourceController;
    ~VolumeSourceController() override;

    VolumeSource* volumeSource() const;
    SourceErrorController* errorController() override;
    VolumeSourceErrorController& volumeErrorController();
    void updateData() override;
    void refreshSourceAsync() override;
    void refreshSourceDescription();
    void didBindToModel() override { updateSlice(); }
    std::function<std::shared_ptr<const VolumeSpaceSummary>()> factorySummaryRequest() override;
    bool includePurgeableIntoFree() const { return includePurgeableIntoFree_; }
    void setIncludePurgeableIntoFree(bool include);
    void updateSlice();

    SourceMenuItem* rescanAsAdminMenuItem() override;
    bool validateMenuItem(SourceMenuItem& item) override;
    bool performAction(SourceAction action, const std::shared_ptr<const RequestError>& representedObject = {}) override;

    // The gauge's figures from the summary's: used is every block not free,
    // reserved the free blocks only root may write, and the free end what the
    // user can still write (df's "Avail"); the three add up to the capacity.
    // Purgeable space counts as free when asked, never more than what is used.
    struct Gauge {
        uint64_t capacity = 0, used = 0, reserved = 0, free = 0;
    };
    static Gauge gaugeFigures(uint64_t capacity, uint64_t free, uint64_t reserved, uint64_t purgeable,
                              bool includePurgeableIntoFree);

    // VolumeSourceObserver (and the unmount of SourceObserver)
    void volumeSourceSliceDidChange(VolumeSource* source) override;
    void volumeSourceSpaceSummaryDidChange(VolumeSource* source) override;
    void sourceIsUnmountedDidChange(Source* source) override;

protected:
    void makeOverviewButtonMenu(SourceMenu& menu) override;

private:
    std::unique_ptr<VolumeSourceErrorController> errorController_;
    bool includePurgeableIntoFree_ = false;
};

class DirectorySourceController final : public FileSourceController, public DirectorySourceObserver {
public:
    using FileSourceController::FileSourceController;
    ~DirectorySourceController() override;

    DirectorySource* directorySource() const;
    SourceErrorController* errorController() override;
    DirectorySourceErrorController& directoryErrorController();
    void updateData() override;
    void refreshSourceAsync() override;

    SourceMenuItem* rescanAsAdminMenuItem() override;
    bool validateMenuItem(SourceMenuItem& item) override;
    bool performAction(SourceAction action, const std::shared_ptr<const RequestError>& representedObject = {}) override;

    // DirectorySourceObserver (and the unmount of SourceObserver)
    void directorySourceIsParentVolumeSourceUnmountedDidChange(DirectorySource* source) override;
    void directorySourceIsRestrictedDidChange(DirectorySource* source) override;
    void directorySourceIsFullyRestrictedDidChange(DirectorySource* source) override;
    void directorySourceIsDirectoryLockedDidChange(DirectorySource* source) override;
    void sourceIsUnmountedDidChange(Source* source) override;

protected:
    void makeOverviewButtonMenu(SourceMenu& menu) override;

private:
    std::unique_ptr<DirectorySourceErrorController> errorController_;
};

} // namespace qv
