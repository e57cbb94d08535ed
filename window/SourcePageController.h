#pragma once
// The source page: the volumes of the volume list and the folders the user
// scanned, one row each, every row driven by its own source controller. A
// path to scan reuses the volume or folder source with exactly that path, or
// makes a folder source on the volume that holds it.
//
// The rows are plain widgets until the skinned source table replaces them.

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "sources/PageServices.h"
#include "sources/VolumeSourceList.h"
#include "window/PageViewController.h"

class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace qv {

class Source;
class SourceRow;
class SourceRowController;
class TitleToolbarHostedViewItem;

namespace window {

class SourcePageController final : public qv::SourcePageController,
                                   public PageViewController,
                                   public VolumeSourceListDelegate {
public:
    // Without a list the page makes its own and discovers the mounted volumes.
    explicit SourcePageController(std::shared_ptr<VolumeSourceList> volumes = {});
    ~SourcePageController() override;

    // qv::SourcePageController
    std::vector<SourceController*> sourceControllers() const override;

    // PageViewController
    QWidget* view() const override { return view_; }
    void setViewFrame(const QRect& frame) override;
    void setViewHidden(bool hidden) override;
    ToolbarHostedViewItem* titlebarItem() const override;
    void applicationWillTerminate() override;

    VolumeSourceList& volumeSourceList() const { return *volumes_; }
    // The controller of the source with exactly this path, else null.
    SourceController* controllerForPath(const std::string& path) const;
    // Finds or makes the source for a folder and starts its scan; null when
    // the path is no readable folder.
    SourceController* scanPath(const std::string& path);
    SourceRow* rowForController(const SourceController* controller) const;
    size_t rowCount() const { return rows_.size(); }
    static constexpr int kRefreshIntervalMs = 1000;

    // VolumeSourceListDelegate
    void volumeSourceListDidInsertSource(VolumeSourceList* list, VolumeSource* source, size_t index) override;
    void volumeSourceListDidRemoveSource(VolumeSourceList* list, VolumeSource* source) override;
    void volumeSourceListDidUnmountSource(VolumeSourceList* list, VolumeSource* source) override;
    void volumeSourceListDidRenameSource(VolumeSourceList* list, VolumeSource* source,
                                         const std::string& oldPath) override;
    void volumeSourceListDidAddInvisibleSource(VolumeSourceList*, VolumeSource*) override {}
    void volumeSourceListDidRemoveInvisibleSource(VolumeSourceList*, VolumeSource*) override {}

private:
    struct Row {
        std::shared_ptr<Source> source;
        std::shared_ptr<SourceRowController> controller;
        SourceRow* view = nullptr;
    };
    void insertRow(const std::shared_ptr<Source>& source, size_t index);
    void removeRowForSource(const Source* source);
    void updateSectionLabels();
    // Every second: the volumes' space figures and the rows' data.
    void refreshAllSources();

    std::shared_ptr<VolumeSourceList> volumes_;
    std::vector<Row> rows_;
    QWidget* view_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QLabel* volumesLabel_;
    QLabel* foldersLabel_;
    QTimer* refreshTimer_;
    std::unique_ptr<TitleToolbarHostedViewItem> titleItem_;
};

} // namespace window
} // namespace qv
