#include "window/SourcePageController.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/core/LocalizedText.h"
#include "lists/sources/QVSTTableView.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/Command.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/SourcePageStyles.h"
#include "sources/FileSourceControllers.h"
#include "window/ToolbarHostedView.h"

namespace qv::window {

namespace {

QString text(const char* key)
{
    return QString::fromStdString(localizedString("SourcePageView", key));
}

} // namespace

SourcePageController::SourcePageController(std::shared_ptr<VolumeSourceList> volumes)
    : volumes_(std::move(volumes)), view_(new QWidget), table_(new QVSTTableView(view_)),
      titleItem_(std::make_unique<TitleToolbarHostedViewItem>(text("Title")))
{
    view_->setObjectName(QStringLiteral("SourcePage"));
    table_->setStyles(SourcePageStylesShared()->table());
    table_->setDelegate(this);
    table_->rootLayer()->setBackgroundColor(CommonStylesShared()->backgroundColor());
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);

    if (!volumes_) {
        volumes_ = std::make_shared<VolumeSourceList>();
        volumes_->setDelegate(this);
        volumes_->discoverSources();
    } else {
        volumes_->setDelegate(this);
    }
    // The sources the list has already (it told nobody of them).
    for (const auto& volume : volumes_->sources())
        if (!controllerForPath(volume->path()))
            volumeSourceListDidInsertSource(volumes_.get(), volume.get(), size_t(-1));
    refreshTimer_ = new QTimer(view_);
    refreshTimer_->setInterval(kRefreshIntervalMs);
    QObject::connect(refreshTimer_, &QTimer::timeout, view_, [this] { refreshAllSources(); });
    refreshTimer_->start();
    refreshAllSources();
    qv::SourcePageController::setSingleton(this);
}

SourcePageController::~SourcePageController()
{
    if (qv::SourcePageController::singleton() == this)
        qv::SourcePageController::setSingleton(nullptr);
    if (volumes_ && volumes_->delegate() == this)
        volumes_->setDelegate(nullptr);
    for (Row& row : rows_)
        row.controller->unbindFromModelAndView();
    delete view_;
}

std::vector<SourceController*> SourcePageController::sourceControllers() const
{
    std::vector<SourceController*> controllers;
    for (const Row& row : rows_)
        controllers.push_back(row.controller.get());
    return controllers;
}

void SourcePageController::setViewFrame(const QRect& frame)
{
    view_->setGeometry(frame);
}

void SourcePageController::setViewHidden(bool hidden)
{
    view_->setHidden(hidden);
}

ToolbarHostedViewItem* SourcePageController::titlebarItem() const
{
    return titleItem_.get();
}

void SourcePageController::applicationWillTerminate()
{
    for (Row& row : rows_)
        if (row.controller->isScanning())
            row.controller->cancelScan();
}

SourceController* SourcePageController::controllerForPath(const std::string& path) const
{
    for (const Row& row : rows_)
        if (row.source->path() == path)
            return row.controller.get();
    return nullptr;
}

lists::QVSTItemView* SourcePageController::rowForController(const SourceController* controller) const
{
    for (const Row& row : rows_)
        if (row.controller.get() == controller)
            return row.view.get();
    return nullptr;
}

std::vector<size_t> SourcePageController::sourceTableDidRequestSourceListCounts(STTableView&)
{
    const size_t volumes = size_t(std::count_if(rows_.begin(), rows_.end(), [](const Row& row) {
        return row.source->isVolume();
    }));
    return {volumes, rows_.size() - volumes, 0};
}

double SourcePageController::sourceTableViewDidRequestMaxHeight(STTableView&)
{
    return view_->height();
}

SourceController* SourcePageController::scanPath(const std::string& requested)
{
    const QFileInfo info(QString::fromStdString(requested));
    if (!info.isDir() || !info.isReadable())
        return nullptr;
    // The path as given, made absolute and clean: the user names the folder
    // (a link to a folder is scanned as that link's folder).
    const std::string path = QDir::cleanPath(info.absoluteFilePath()).toStdString();
    SourceController* controller = controllerForPath(path);
    if (!controller) {
        VolumeSource* volume = volumes_->parentVolumeFromPath(path);
        std::shared_ptr<VolumeSource> owned;
        for (const auto& each : volumes_->sources())
            if (each.get() == volume)
                owned = each;
        auto folder = DirectorySource::create(path);
        folder->setParentVolumeSource(owned);
        insertRow(folder, rows_.size());
        controller = rows_.back().controller.get();
    }
    if (!controller->isScanning())
        controller->enqueueScanAsAdmin(false);
    return controller;
}

void SourcePageController::insertRow(const std::shared_ptr<Source>& source, size_t index)
{
    Row row;
    row.source = source;
    if (source->isVolume())
        row.controller = std::make_shared<VolumeSourceController>();
    else
        row.controller = std::make_shared<DirectorySourceController>();
    row.view = table_->createItemViewWithSizeMathBase(1000);
    row.view->setOverviewStateWithAnimation(false);
    std::weak_ptr<FileSourceController> weak = row.controller;
    row.scanTarget = std::make_unique<RowScanTarget>([weak] {
        if (auto controller = weak.lock())
            controller->enqueueScanAsAdmin(false);
    });
    auto button = std::make_shared<IXButton>();
    button->setStyles(CommonStylesShared()->buttonWhiteRound());
    IXButtonSegment* segment = button->addSegment();
    segment->setLabel(text("Source_Scan"));
    segment->setCommand(std::make_shared<Command>(row.scanTarget.get(), QByteArrayLiteral("scan")));
    button->sizeToFit();
    row.view->updateOverviewButton(button, nullptr);
    row.controller->bindToModel(source, row.view.get());
    row.controller->updateData();

    const size_t volumeCount = size_t(std::count_if(rows_.begin(), rows_.end(), [](const Row& each) {
        return each.source->isVolume();
    }));
    const bool isVolume = source->isVolume();
    if (isVolume)
        index = std::min(index, volumeCount);
    else
        index = std::clamp(index, volumeCount, rows_.size());
    std::shared_ptr<lists::QVSTItemView> view = row.view;
    rows_.insert(rows_.begin() + std::ptrdiff_t(index), std::move(row));
    // Volumes are the table's first list, folders its second.
    table_->addItemView(view, isVolume ? 0 : 1, isVolume ? index : index - volumeCount, false);
}

void SourcePageController::removeRowForSource(const Source* source)
{
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if (it->source.get() != source)
            continue;
        it->controller->unbindFromModelAndView();
        std::shared_ptr<lists::QVSTItemView> view = it->view;
        const size_t list = it->source->isVolume() ? 0 : 1;
        rows_.erase(it);
        table_->removeItemView(view, list);
        break;
    }
}

void SourcePageController::refreshAllSources()
{
    for (Row& row : rows_) {
        if (row.source->isVolume()) {
            auto* volume = static_cast<VolumeSource*>(row.source.get());
            if (!volume->summaryRequest())
                volume->startSummaryRequestWithInvisibleVolumes(volumes_->invisibleSources());
        }
        if (!row.controller->isScanning())
            row.controller->updateData();
    }
}

void SourcePageController::volumeSourceListDidInsertSource(VolumeSourceList*, VolumeSource* source, size_t index)
{
    for (const auto& each : volumes_->sources())
        if (each.get() == source)
            insertRow(each, index);
}

void SourcePageController::volumeSourceListDidRemoveSource(VolumeSourceList*, VolumeSource* source)
{
    removeRowForSource(source);
}

void SourcePageController::volumeSourceListDidUnmountSource(VolumeSourceList*, VolumeSource* source)
{
    for (Row& row : rows_)
        if (row.source.get() == source)
            row.controller->updateData();
}

void SourcePageController::volumeSourceListDidRenameSource(VolumeSourceList*, VolumeSource* source,
                                                           const std::string&)
{
    volumeSourceListDidUnmountSource(volumes_.get(), source);
}

} // namespace qv::window
