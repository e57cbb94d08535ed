#pragma once
// The source page: the volumes of the volume list and the folders the user
// scanned, one row each, every row driven by its own source controller. A
// path to scan reuses the volume or folder source with exactly that path, or
// makes a folder source on the volume that holds it.
//
// The rows live in the source table: volumes in its first list, folders in
// its second; each row's overview state has a Scan button.

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sources/PageServices.h"
#include "lists/sources/STTableView.h"
#include "sources/VolumeSourceList.h"
#include "window/PageViewController.h"

class QTimer;

namespace qv {

class Source;
class QVSTTableView;
class FileSourceController;
namespace lists {
class QVSTItemView;
}
class TitleToolbarHostedViewItem;

namespace window {

// What a row's Scan button calls (buttons call slots of an object).
class RowScanTarget : public QObject {
    Q_OBJECT
public:
    explicit RowScanTarget(std::function<void()> scan) : scan_(std::move(scan)) {}
    Q_INVOKABLE void scan(QObject* sender)
    {
        (void)sender;
        if (scan_)
            scan_();
    }

private:
    std::function<void()> scan_;
};

class SourcePageController final : public qv::SourcePageController,
                                   public PageViewController,
                                   public VolumeSourceListDelegate,
                                   public STTableViewDelegate {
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
    lists::QVSTItemView* rowForController(const SourceController* controller) const;
    QVSTTableView* tableView() const { return table_; }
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

    // STTableViewDelegate: the window keeps its height; the table scrolls.
    std::vector<size_t> sourceTableDidRequestSourceListCounts(STTableView& table) override;
    double sourceTableViewDidRequestMinHeight(STTableView&) override { return 0; }
    double sourceTableViewDidRequestMaxHeight(STTableView& table) override;
    void sourceTableViewDidRequestUpdateWindowHeight(STTableView&, double, double) override {}
    void sourceTableViewDidScrollToPosition(STTableView&, double) override {}

private:
    struct Row {
        std::shared_ptr<Source> source;
        std::shared_ptr<FileSourceController> controller;
        std::shared_ptr<lists::QVSTItemView> view;
        std::unique_ptr<RowScanTarget> scanTarget;
    };
    void insertRow(const std::shared_ptr<Source>& source, size_t index);
    void removeRowForSource(const Source* source);
    // Every second: the volumes' space figures and the rows' data.
    void refreshAllSources();

    std::shared_ptr<VolumeSourceList> volumes_;
    std::vector<Row> rows_;
    QWidget* view_;
    QVSTTableView* table_;
    QTimer* refreshTimer_;
    std::unique_ptr<TitleToolbarHostedViewItem> titleItem_;
};

} // namespace window
} // namespace qv
