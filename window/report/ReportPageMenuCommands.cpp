/*
 * Carries out the report page's menu commands and tells the menu which of them apply. Validation
 * turns the name stored on the menu item into a ReportCommand and has its state computed from the
 * page's current facts, while the commands mostly pass straight on to the page or its parts. The
 * chart pictures take a longer path: the chart is rendered to an image first, a save dialog then
 * asks for a place, and on acceptance the file is written and an alert reports the outcome. One
 * dialog pointer is shared along that path, so a single save dialog is open at a time.
 */
#include "window/report/ReportPageMenuCommands.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

#include "chart/TreePieView.h"
#include "engine/items/DirectoryItem.h"
#include "platform/core/LocalizedText.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "uikit/controls/SkinnedAlert.h"
#include "uikit/skin/Skins.h"
#include "window/MainWindowController.h"
#include "window/report/ReportMenuValidation.h"
#include "window/report/ReportNavigationHistory.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"

namespace qv::window {

namespace {

// The names are compared exactly with the item's "qvAction" property, so a renamed action has to
// change here as well. A name not in the table gives nullopt, which validateMenuItem answers with
// false, leaving the item untouched.
std::optional<ReportCommand> commandNamed(const QByteArray& action)
{
    static const std::pair<const char*, ReportCommand> table[] = {
        {"goBack", ReportCommand::GoBack},
        {"goForward", ReportCommand::GoForward},
        {"goUp", ReportCommand::GoUp},
        {"showInFinder", ReportCommand::ShowInFileManager},
        {"openInTerminal", ReportCommand::OpenInTerminal},
        {"selectAll", ReportCommand::SelectAll},
        {"moveAllToCollector", ReportCommand::MoveAllToCollector},
        {"removeAllFromCollector", ReportCommand::RemoveAllFromCollector},
        {"deleteCollected", ReportCommand::DeleteCollected},
        {"expandSmallerObjects", ReportCommand::ExpandSmallerObjects},
        {"alwaysExpandSmallerObjects", ReportCommand::AlwaysExpandSmallerObjects},
    };
    for (const auto& [name, command] : table)
        if (action == name)
            return command;
    return std::nullopt;
}

QString text(const char* key)
{
    return QString::fromStdString(localizedString("ReportPageView", key));
}

} // namespace

// The page is held by reference and must outlive this object.
ReportPageMenuCommands::ReportPageMenuCommands(ReportPageController& page, QObject* parent)
    : QObject(parent), page_(page)
{
}

bool ReportPageMenuCommands::validateMenuItem(QAction* item)
{
    if (!item)
        return false;
    const QByteArray action = item->property("qvAction").toByteArray();
    // The two pictures have no ReportCommand, so they are answered before the lookup, and just
    // through the return value: nothing is written to the item here.
    if (action == "makeScreenshot" || action == "makeMiniature")
        return !page_.isViewHidden() && page_.currentDirectory();
    const std::optional<ReportCommand> command = commandNamed(action);
    if (!command)
        return false;
    // The facts are asked for at each validation. The resulting state is both applied to the item
    // and returned as its enabled flag, so the two agree.
    const ReportMenuItemState state = validateReportCommand(*command, page_.collecting()->menuFacts(false, false));
    ReportPageCollecting::applyMenuItemState(*item, state);
    return state.enabled;
}

void ReportPageMenuCommands::goBack(QObject* sender)
{
    page_.goBack(sender);
}

void ReportPageMenuCommands::goForward(QObject* sender)
{
    page_.goForward(sender);
}

void ReportPageMenuCommands::goUp(QObject* sender)
{
    page_.goUp(sender);
}

// This command and the five after it go through collecting(), which has to exist by the time the
// menu can call them.
void ReportPageMenuCommands::showInFinder(QObject* sender)
{
    page_.collecting()->showInFileManager(sender);
}

void ReportPageMenuCommands::openInTerminal(QObject* sender)
{
    page_.collecting()->openInTerminal(sender);
}

void ReportPageMenuCommands::selectAll(QObject* sender)
{
    page_.collecting()->selectAll(sender);
}

void ReportPageMenuCommands::moveAllToCollector(QObject* sender)
{
    page_.collecting()->moveAllToCollector(sender);
}

void ReportPageMenuCommands::removeAllFromCollector(QObject* sender)
{
    page_.collecting()->removeAllFromCollector(sender);
}

void ReportPageMenuCommands::deleteCollected(QObject* sender)
{
    page_.collecting()->deleteCollected(sender);
}

void ReportPageMenuCommands::expandSmallerObjects(QObject*)
{
    page_.summaryViewController()->setSmallerObjectsExpanded(false, true);
}

void ReportPageMenuCommands::alwaysExpandSmallerObjects(QObject*)
{
    ReportNavigationHistory* history = page_.navigationHistory();
    if (!history)
        return;
    // The setting is flipped before the rebuild, so the list is rebuilt with the new value already
    // stored.
    history->setAlwaysExpandSmallerObjects(!history->alwaysExpandSmallerObjects());
    page_.summaryViewController()->rebuildSummaryAndItemTableForSameTitleItem(true);
}

namespace {

// The chart drawn on the page's own background: the chart's widgets leave
// it to the window behind them, and without it the centre's white label
// would lie on the toolkit's light grey. Only the chart: nothing that lies
// over it (the collector and its hint) is in the picture.
QImage chartOnPageBackground(TreePieView& chart, const QRect& area)
{
    const double ratio = chart.devicePixelRatioF();
    // The image is sized in device pixels, while the ratio set on it lets the painter work in
    // widget coordinates: an area of 600 by 400 at ratio 2 gives 1200 by 800 pixels, and the chart
    // is drawn sharp.
    QImage image((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const MainWindowController* main = MainWindowController::shared();
    image.fill(main ? main->calculateBackgroundColor(true) : QColor(Qt::black));
    QPainter painter(&image);
    // DrawChildren is passed without DrawWindowBackground, so the widget's own background does not
    // cover the colour filled in above.
    chart.render(&painter, QPoint(), QRegion(area), QWidget::DrawChildren);
    painter.end();
    return image;
}

} // namespace

// A null image means there is no chart to draw; askWhereToSaveChartPicture turns that into an
// alert instead of a dialog.
QImage ReportPageMenuCommands::chartColumnImage() const
{
    TreePieView* chart = page_.treePieViewController()->treePieView();
    if (!chart || chart->size().isEmpty())
        return {};
    return chartOnPageBackground(*chart, chart->rect());
}

QImage ReportPageMenuCommands::chartMiniatureImage() const
{
    TreePieView* chart = page_.treePieViewController()->treePieView();
    if (!chart)
        return {};
    // The largest square around the chart's centre that the view holds.
    const QPointF centre = chart->calculateCenterPoint();
    // The distance from the centre to the nearest edge. A view of 600 by 400 with its centre at
    // (300, 200) gives half = 200 and a square from (100, 0), 400 on each side. A centre on or
    // beyond an edge gives less than 1, hence the null image below.
    const double half = std::min({centre.x(), centre.y(), chart->width() - centre.x(), chart->height() - centre.y()});
    if (half < 1)
        return {};
    const QRect square = QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half).toAlignedRect();
    QImage image(kMiniatureSize, kMiniatureSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The square's own pixels, from the chart drawn at its full resolution.
    const QImage drawn = chartOnPageBackground(*chart, chart->rect());
    // The source rectangle counts in the drawn image's device pixels, so the square is scaled by
    // the ratio: (100, 0) with side 400 becomes (200, 0) with side 800 at ratio 2, then is resized
    // to 512. Without this, a quarter of the area would be taken.
    const double ratio = drawn.devicePixelRatio();
    const QRect source((QPointF(square.topLeft()) * ratio).toPoint(), (QSizeF(square.size()) * ratio).toSize());
    painter.drawImage(QRect(0, 0, kMiniatureSize, kMiniatureSize), drawn, source);
    return image;
}

QString ReportPageMenuCommands::chartPicturePath(ChartPicture kind) const
{
    DirectoryItem* current = page_.currentDirectory();
    QString folder = current ? QString::fromStdString(current->displayName()) : QString();
    // A volume's name may hold what a file name may not.
    folder.replace(QLatin1Char('/'), QLatin1Char('-'));
    // A leading dot would make a file name that starts with the folder a hidden one on Linux, and
    // an empty name would leave a gap, so both get a fixed word in front.
    if (folder.isEmpty() || folder.startsWith(QLatin1Char('.')))
        folder.prepend(QStringLiteral("Quorvanta"));
    const char* key = kind == ChartPicture::Miniature ? "Report_ChartMiniature_FileName" : "Report_ChartPicture_FileName";
    const QString name = text(key).replace(QStringLiteral("%@"), folder);
    // The desktop's pictures folder when it has one, else the home folder.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Qt may name a pictures folder that was never created, so its existence is checked as well.
    const QDir folderOfPictures(pictures.isEmpty() || !QDir(pictures).exists() ? QDir::homePath() : pictures);
    return folderOfPictures.filePath(name);
}

void ReportPageMenuCommands::makeScreenshot(QObject*)
{
    askWhereToSaveChartPicture(chartColumnImage(), ChartPicture::Column);
}

void ReportPageMenuCommands::makeMiniature(QObject*)
{
    askWhereToSaveChartPicture(chartMiniatureImage(), ChartPicture::Miniature);
}

void ReportPageMenuCommands::askWhereToSaveChartPicture(const QImage& image, ChartPicture kind)
{
    if (image.isNull()) {
        showChartPictureAlert(text("Report_Alert_ChartPicture_Title"), text("Report_Alert_ChartPicture_NoChart"));
        return;
    }
    // A second request while the dialog is open is dropped along with its image. The QPointer
    // becomes null once the closed dialog is deleted, which lets the next request through.
    if (chartPictureDialog_)
        return;
    QWidget* parent = page_.view() ? page_.view()->window() : nullptr;
    const QString path = chartPicturePath(kind);
    // The picture as it was when asked for, whatever the page does meanwhile.
    auto* dialog = new QFileDialog(parent, QString(), QFileInfo(path).absolutePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setNameFilter(text("Report_ChartPicture_Filter"));
    // Added when the typed name has no suffix, so "disk" is saved as "disk.png", matching the
    // format written.
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->selectFile(QFileInfo(path).fileName());
    // Window modality blocks the parent's window alone; with no parent there is none to block, so
    // the whole application is.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    chartPictureDialog_ = dialog;
    // open() returns at once, so the saving happens here, on acceptance; cancelling writes
    // nothing. The image is captured by value, and with this object as context the connection ends
    // if it is destroyed first.
    QObject::connect(dialog, &QFileDialog::accepted, this, [this, dialog, image] {
        const QStringList chosen = dialog->selectedFiles();
        if (!chosen.isEmpty())
            saveChartPicture(image, chosen.front());
    });
    dialog->open();
}

// Each step runs only if the one before succeeded. QSaveFile writes to a temporary file and
// replaces the target in commit(), so a failure on the way leaves a file already at that path as
// it was.
bool ReportPageMenuCommands::saveChartPicture(const QImage& image, const QString& path)
{
    QSaveFile file(path);
    QString reason;
    if (!file.open(QIODevice::WriteOnly))
        reason = file.errorString();
    else if (!image.save(&file, "PNG"))
        reason = file.errorString().isEmpty() ? text("Report_Alert_ChartPicture_NotWritten") : file.errorString();
    else if (!file.commit())
        reason = file.errorString();
    if (reason.isEmpty()) {
        showChartPictureAlert(text("Report_Alert_ChartPictureSaved_Title"),
                              text("Report_Alert_ChartPictureSaved_Message").replace(QStringLiteral("%@"), path));
        return true;
    }
    file.cancelWriting();
    showChartPictureAlert(text("Report_Alert_ChartPicture_Title"),
                          text("Report_Alert_ChartPicture_Message").replace(QStringLiteral("%@"), path)
                              + QStringLiteral("\n") + reason);
    return false;
}

// Goes through the main window controller when there is one, otherwise directly onto the page's
// window. The empty handler means nothing waits for the answer.
void ReportPageMenuCommands::showChartPictureAlert(const QString& title, const QString& message)
{
    auto alert = SkinnedAlert::create(SkinnedAlertStylesShared());
    alert->setMessageText(title);
    alert->setInformativeText(message);
    alert->addButtonWithTitle(text("Report_Alert_ChartPicture_OK"));
    if (MainWindowController* main = MainWindowController::shared())
        main->showAlert(alert, {});
    else
        alert->beginSheetModalForWindow(page_.view() ? page_.view()->window() : nullptr, {});
}

} // namespace qv::window
