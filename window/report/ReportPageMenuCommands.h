#pragma once
// The report page's part of the main menu: navigation, the collector commands,
// reveal and terminal, Select All, the smaller-objects switches and the two
// chart pictures. Registered with the menu action proxy; validation follows the
// page's command table (validateReportCommand) and sets the item's enabled
// state, title, visibility and check mark; everything is disabled while the
// page is hidden. Main thread only.

#include <QImage>
#include <QObject>
#include <QString>

class QAction;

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
    // The chart column as shown, and the chart alone at 512 by 512 pixels,
    // each saved as "<folder> chart.png" in the home folder.
    Q_INVOKABLE void makeScreenshot(QObject* sender);
    Q_INVOKABLE void makeMiniature(QObject* sender);

    static constexpr int kMiniatureSize = 512;
    QImage chartColumnImage() const;
    QImage chartMiniatureImage() const;
    // Where the chart pictures of the current folder go.
    QString chartPicturePath() const;

private:
    // Writes the picture whole or not at all; a failure shows an alert.
    void saveChartPicture(const QImage& image);

    ReportPageController& page_;
};

} // namespace qv::window
