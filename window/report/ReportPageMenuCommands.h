#pragma once
// The report page's part of the main menu: navigation, the collector commands,
// reveal and terminal, Select All, the smaller-objects switches and the two
// chart pictures. Registered with the menu action proxy; validation follows the
// page's command table (validateReportCommand) and sets the item's enabled
// state, title, visibility and check mark; everything is disabled while the
// page is hidden. Main thread only.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QFileDialog;

namespace qv::window {

class ReportPageController;

class ReportPageMenuCommands final : public QObject {
    Q_OBJECT
public:
    explicit ReportPageMenuCommands(ReportPageController& page, QObject* parent = nullptr);

    Q_INVOKABLE bool validateMenuItem(QAction* item);

    Q_INVOKABLE void goBack(QObject* sender);
    Q_INVOKABLE void goForward(QObject* sender);
    Q_INVOKABLE void goUp(QObject* sender);
    Q_INVOKABLE void showInFinder(QObject* sender);
    Q_INVOKABLE void openInTerminal(QObject* sender);
    Q_INVOKABLE void selectAll(QObject* sender);
    Q_INVOKABLE void moveAllToCollector(QObject* sender);
    Q_INVOKABLE void removeAllFromCollector(QObject* sender);
    Q_INVOKABLE void deleteCollected(QObject* sender);
    // Toggles the group of smaller objects of the list's title folder.
    Q_INVOKABLE void expandSmallerObjects(QObject* sender);
    // Toggles expanding every group of smaller objects of this source.
    Q_INVOKABLE void alwaysExpandSmallerObjects(QObject* sender);
    // The chart as shown on the page's background (without the collector
    // that lies over it), and its centre square at 512 by 512 pixels:
    // each asks where to save it (a save dialog on "<folder> chart.png" or
    // "<folder> chart miniature.png" in the pictures folder), then says where
    // it went or why it could not be written.
    Q_INVOKABLE void makeScreenshot(QObject* sender);
    Q_INVOKABLE void makeMiniature(QObject* sender);

    enum class ChartPicture { Column, Miniature };
    static constexpr int kMiniatureSize = 512;
    QImage chartColumnImage() const;
    QImage chartMiniatureImage() const;
    // The name offered for a chart picture of the current folder.
    QString chartPicturePath(ChartPicture kind) const;
    // The save dialog while it is open (null otherwise).
    QFileDialog* chartPictureDialog() const { return chartPictureDialog_; }

private:
    void askWhereToSaveChartPicture(const QImage& image, ChartPicture kind);
    // Writes the picture whole or not at all; an alert says where it went
    // or why not.
    bool saveChartPicture(const QImage& image, const QString& path);
    void showChartPictureAlert(const QString& title, const QString& message);

    QPointer<QFileDialog> chartPictureDialog_;
    ReportPageController& page_;
};

} // namespace qv::window
