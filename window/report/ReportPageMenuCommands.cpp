#include "window/report/ReportPageMenuCommands.h"

#include <QAction>
#include <QDir>
#include <QPainter>
#include <QSaveFile>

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

ReportPageMenuCommands::ReportPageMenuCommands(ReportPageController& page, QObject* parent)
    : QObject(parent), page_(page)
{
}

bool ReportPageMenuCommands::validateMenuItem(QAction* item)
{
    if (!item)
        return false;
    const QByteArray action = item->property("qvAction").toByteArray();
    if (action == "makeScreenshot" || action == "makeMiniature")
        return !page_.isViewHidden() && page_.currentDirectory();
    const std::optional<ReportCommand> command = commandNamed(action);
    if (!command)
        return false;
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
    history->setAlwaysExpandSmallerObjects(!history->alwaysExpandSmallerObjects());
    page_.summaryViewController()->rebuildSummaryAndItemTableForSameTitleItem(true);
}

QImage ReportPageMenuCommands::chartColumnImage() const
{
    QWidget* chart = page_.treePieViewController()->treePieView();
    if (!chart || !page_.view())
        return {};
    // The column with what lies over the chart (the collector), as shown.
    const QRect column(chart->mapTo(page_.view(), QPoint(0, 0)), chart->size());
    return page_.view()->grab(column).toImage();
}

QImage ReportPageMenuCommands::chartMiniatureImage() const
{
    TreePieView* chart = page_.treePieViewController()->treePieView();
    if (!chart)
        return {};
    // The largest square around the chart's centre that the view holds.
    const QPointF centre = chart->calculateCenterPoint();
    const double half = std::min({centre.x(), centre.y(), chart->width() - centre.x(), chart->height() - centre.y()});
    if (half < 1)
        return {};
    const QRect square = QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half).toAlignedRect();
    QImage image(kMiniatureSize, kMiniatureSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(image.rect(), chart->grab(square));
    return image;
}

QString ReportPageMenuCommands::chartPicturePath() const
{
    DirectoryItem* current = page_.currentDirectory();
    QString folder = current ? QString::fromStdString(current->displayName()) : QString();
    // A volume's name may hold what a file name may not.
    folder.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (folder.isEmpty() || folder.startsWith(QLatin1Char('.')))
        folder.prepend(QStringLiteral("Quorvanta"));
    return QDir::home().filePath(folder + QStringLiteral(" chart.png"));
}

void ReportPageMenuCommands::makeScreenshot(QObject*)
{
    saveChartPicture(chartColumnImage());
}

void ReportPageMenuCommands::makeMiniature(QObject*)
{
    saveChartPicture(chartMiniatureImage());
}

void ReportPageMenuCommands::saveChartPicture(const QImage& image)
{
    const QString path = chartPicturePath();
    QSaveFile file(path);
    QString reason;
    if (image.isNull())
        reason = text("Report_Alert_ChartPicture_NoChart");
    else if (!file.open(QIODevice::WriteOnly))
        reason = file.errorString();
    else if (!image.save(&file, "PNG"))
        reason = file.errorString().isEmpty() ? text("Report_Alert_ChartPicture_NotWritten") : file.errorString();
    else if (!file.commit())
        reason = file.errorString();
    if (reason.isEmpty())
        return;
    file.cancelWriting();
    auto alert = SkinnedAlert::create(SkinnedAlertStylesShared());
    alert->setMessageText(text("Report_Alert_ChartPicture_Title"));
    alert->setInformativeText(text("Report_Alert_ChartPicture_Message").replace(QStringLiteral("%@"), path)
                              + QStringLiteral("\n") + reason);
    alert->addButtonWithTitle(text("Report_Alert_ChartPicture_OK"));
    if (MainWindowController* main = MainWindowController::shared())
        main->showAlert(alert, {});
    else
        alert->beginSheetModalForWindow(page_.view() ? page_.view()->window() : nullptr, {});
}

} // namespace qv::window
