#include "window/SourcePageController.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/core/LocalizedText.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "window/FolderSource.h"
#include "window/SourceRow.h"
#include "window/ToolbarHostedView.h"

namespace qv::window {

namespace {

QString text(const char* key)
{
    return QString::fromStdString(localizedString("SourcePageView", key));
}

QLabel* sectionLabel(const QString& title, QWidget* parent)
{
    auto* label = new QLabel(title, parent);
    label->setStyleSheet(QStringLiteral("color: #95a4b3; font-weight: bold; padding: 8px 4px 2px 4px;"));
    return label;
}

} // namespace

SourcePageController::SourcePageController(std::shared_ptr<VolumeSourceList> volumes)
    : volumes_(std::move(volumes)), view_(new QWidget), scroll_(new QScrollArea(view_)), list_(new QWidget),
      listLayout_(new QVBoxLayout(list_)), titleItem_(std::make_unique<TitleToolbarHostedViewItem>(text("Title")))
{
    view_->setObjectName(QStringLiteral("SourcePage"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    list_->setAttribute(Qt::WA_TranslucentBackground);
    listLayout_->setContentsMargins(24, 12, 24, 24);
    listLayout_->setSpacing(8);
    volumesLabel_ = sectionLabel(text("Section_Volumes"), list_);
    foldersLabel_ = sectionLabel(text("Section_Folders"), list_);
    listLayout_->addWidget(volumesLabel_);
    listLayout_->addWidget(foldersLabel_);
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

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
    updateSectionLabels();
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

SourceRow* SourcePageController::rowForController(const SourceController* controller) const
{
    for (const Row& row : rows_)
        if (row.controller.get() == controller)
            return row.view;
    return nullptr;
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
        auto folder = FolderSource::create(path, owned);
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
    row.controller = std::make_shared<SourceRowController>();
    row.view = new SourceRow(list_);
    std::weak_ptr<SourceRowController> weak = row.controller;
    row.view->setScanHandler([weak] {
        if (auto controller = weak.lock())
            controller->enqueueScanAsAdmin(false);
    });
    row.controller->bindToModel(source, row.view);
    row.controller->updateData();

    const size_t volumeCount = size_t(std::count_if(rows_.begin(), rows_.end(), [](const Row& each) {
        return each.source->isVolume();
    }));
    if (source->isVolume())
        index = std::min(index, volumeCount);
    else
        index = std::max(index, volumeCount);
    index = std::min(index, rows_.size());
    // Layout: volumes label, volume rows, folders label, folder rows, stretch.
    const int layoutIndex = int(index) + 1 + (source->isVolume() ? 0 : 1);
    listLayout_->insertWidget(layoutIndex, row.view);
    rows_.insert(rows_.begin() + std::ptrdiff_t(index), std::move(row));
    updateSectionLabels();
}

void SourcePageController::removeRowForSource(const Source* source)
{
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if (it->source.get() != source)
            continue;
        it->controller->unbindFromModelAndView();
        it->view->deleteLater();
        rows_.erase(it);
        break;
    }
    updateSectionLabels();
}

void SourcePageController::updateSectionLabels()
{
    foldersLabel_->setVisible(std::any_of(rows_.begin(), rows_.end(), [](const Row& row) {
        return !row.source->isVolume();
    }));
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
