/*
 * Fills one source row and reports scan results in it. The controller reads its file source and
 * pushes values through the QVSTItemView interface; the row turns them into label texts, bar
 * positions and one of three states, "overview", "progress" or "error". A single status line
 * serves the scanned size, scan messages and errors, so the state decides whether a size may
 * overwrite it. The Scan button calls the handler held at the moment of the click.
 */
#include "window/SourceRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/items/DirectoryItem.h"
#include "engine/items/SizeFormatter.h"
#include "platform/core/LocalizedText.h"
#include "sources/FileSource.h"
#include "sources/VolumeSource.h"
#include "sources/VolumeSpaceSummary.h"

namespace qv {

namespace {

// Capacity, free space and scanned size all come through here, so they are formatted with the same
// 1000 and can be compared by eye.
QString sizeText(uint64_t bytes)
{
    return QString::fromStdString(SizeFormatter::formatSize(bytes, 1000).fullString());
}

QString text(const char* key)
{
    return QString::fromStdString(localizedString("SourcePageView", key));
}

} // namespace

// ----- The controller ---------------------------------------------------------------------

void SourceRowController::updateData()
{
    // Either may be null; the row then keeps what it last showed.
    auto* source = fileSource();
    QVSTItemView* view = sourceView();
    if (!source || !view)
        return;
    std::string description = source->path();
    std::optional<uint64_t> capacity;
    if (source->isVolume()) {
        // The cast is unchecked and rests on isVolume() alone.
        auto* volume = static_cast<VolumeSource*>(source);
        if (const auto& summary = volume->spaceSummary()) {
            capacity = summary->capacityBytes();
            const uint64_t free = summary->freeBytes();
            // Unsigned subtraction would wrap to a huge number if more were free than the
            // capacity, so that case counts as 0 used. With a capacity of 500 and 200 free, 300
            // are used.
            const uint64_t used = summary->capacityBytes() > free ? summary->capacityBytes() - free : 0;
            view->updateGauge(true, summary->capacityBytes(), used, free, summary->reservedBytes(), false);
        }
    }
    view->updateDescription(source->icon(), source->isReadOnly() ? 1 : 0, false, source->displayName(), description,
                            capacity);
    // No scanned tree means no size to show; the row then clears its status line if it is in the
    // overview state.
    if (DirectoryItem* tree = source->topmostDirectory())
        view->updateScannedBytes(true, tree->sizeInBytes());
    else
        view->updateScannedBytes(false, 0);
    view->setReady(source->topmostDirectory() != nullptr);
}

// Does its work at once despite the name: the row is up to date when the call returns.
void SourceRowController::refreshSourceAsync()
{
    updateData();
}

// Gives back a request to run later, or an empty function when there is no source or it is not a
// volume. Callers must test the result, as calling an empty std::function throws.
std::function<std::shared_ptr<const VolumeSpaceSummary>()> SourceRowController::factorySummaryRequest()
{
    FileSource* source = fileSource();
    if (!source || !source->isVolume())
        return {};
    // The path is copied into the lambda, so the request needs neither the source nor this
    // controller when it runs.
    const std::string path = source->path();
    return [path] { return VolumeSpaceSummary::fetchForVolumePath(path, false, true); };
}

void SourceRowController::scanningDidStart()
{
    if (QVSTItemView* view = sourceView())
        view->updateScanProgressActiveMessage(localizedString("SourcePageView", "Source_Scanning"));
}

// The message is built before the row is looked up, so the caller gets it even when there is no
// row. A result of 5 gives the localized text followed by " (5)".
std::string SourceRowController::scanningDidFailWithResult(uint64_t result, const std::shared_ptr<const RequestError>&)
{
    const std::string message = localizedString("SourcePageView", "Source_ScanFailed") + " (" + std::to_string(result)
                                + ")";
    if (QVSTItemView* view = sourceView()) {
        view->setErrorState();
        view->updateErrorTitle(message, {});
    }
    return message;
}

// ----- The row ----------------------------------------------------------------------------

SourceRow::SourceRow(QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), title_(new QLabel(this)), description_(new QLabel(this)),
      status_(new QLabel(this)), gauge_(new QProgressBar(this)), progress_(new QProgressBar(this)),
      scanButton_(new QPushButton(text("Source_Scan"), this))
{
    setObjectName(QStringLiteral("SourceRow"));
    // A QWidget subclass paints a style sheet background only with this attribute; the
    // "#SourceRow" rule also needs the object name set above.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#SourceRow { background: #2b2f3a; border-radius: 8px; }"
        "QLabel { color: #ececf3; background: transparent; }"
        "QLabel#description, QLabel#status { color: #95a4b3; }"
        "QProgressBar { background: #1f222a; border: none; border-radius: 3px; max-height: 6px; }"
        "QProgressBar::chunk { background: #3892e3; border-radius: 3px; }"
        "QPushButton { color: white; background: #3892e3; border: none; border-radius: 12px; padding: 4px 18px; }"
        "QPushButton:pressed { background: #2a6fb0; }"));
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(13);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setObjectName(QStringLiteral("title"));
    description_->setObjectName(QStringLiteral("description"));
    status_->setObjectName(QStringLiteral("status"));
    icon_->setFixedSize(40, 40);
    gauge_->setTextVisible(false);
    // Both bars count in thousandths, and the setters below scale their values to match.
    gauge_->setRange(0, 1000);
    gauge_->setVisible(false);
    progress_->setTextVisible(false);
    progress_->setRange(0, 1000);
    progress_->setVisible(false);

    // Hidden widgets take no room in a Qt layout, so the two bars leave only the visible texts
    // until they are shown.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(title_);
    texts->addWidget(description_);
    texts->addWidget(gauge_);
    texts->addWidget(progress_);
    texts->addWidget(status_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(icon_);
    row->addLayout(texts, 1);
    row->addWidget(scanButton_, 0, Qt::AlignVCenter);
    // The handler is looked up on each click, so it can be set or replaced after construction;
    // without one a click does nothing.
    connect(scanButton_, &QPushButton::clicked, this, [this] {
        if (scanHandler_)
            scanHandler_();
    });
    setMinimumHeight(72);
}

QString SourceRow::titleText() const
{
    return title_->text();
}

QString SourceRow::descriptionText() const
{
    return description_->text();
}

// The single place where the state changes after construction. Progress shows the bar and disables
// the button, so a second scan can't be started from this row meanwhile; other states undo both.
void SourceRow::setState(const QString& state)
{
    state_ = state;
    const bool progress = state == QLatin1String("progress");
    progress_->setVisible(progress);
    scanButton_->setEnabled(!progress);
}

void SourceRow::setReady(bool) {}

// Readiness changes nothing in this row; updateData passes the same fact to updateScannedBytes,
// where it decides whether a size appears.
void SourceRow::setOverviewStateWithAnimation(bool)
{
    // The status text is left alone here; the next updateScannedBytes passes its state check again
    // and replaces it.
    setState(QStringLiteral("overview"));
}

void SourceRow::setProgressStateWithAnimation(bool)
{
    setState(QStringLiteral("progress"));
    // Starts from zero, or the bar would reappear where the previous scan left it.
    progress_->setValue(0);
}

void SourceRow::setErrorState()
{
    setState(QStringLiteral("error"));
}

void SourceRow::updateErrorTitle(const std::string& title, const std::string& errorMessage)
{
    // An empty error message leaves out the colon too: "A" and "B" give "A: B", "A" alone stays
    // "A".
    status_->setText(QString::fromStdString(errorMessage.empty() ? title : title + ": " + errorMessage));
}

void SourceRow::updateScanProgress(double progress)
{
    // Values outside 0 to 1 are pulled to the nearer end, and fractions of a step are cut off:
    // 0.4256 becomes 425, 1.7 becomes 1000.
    progress_->setValue(int(std::clamp(progress, 0.0, 1.0) * 1000));
}

void SourceRow::updateScanProgressActiveMessage(const std::string& message)
{
    status_->setText(QString::fromStdString(message));
}

void SourceRow::updateScanProgressWaitingMessage(const std::string& message)
{
    status_->setText(QString::fromStdString(message));
}

void SourceRow::updateScanProgressWaiting(bool) {}

void SourceRow::updateDescription(const std::string& icon, uint8_t, bool, const std::string& name,
                                  const std::string& sourceDescription, std::optional<uint64_t> capacityBytes)
{
    // Falls back in steps: an empty name asks for "folder", a name the theme lacks also yields its
    // folder icon, and a theme without either leaves the text symbol below.
    const QIcon themed = QIcon::fromTheme(QString::fromStdString(icon.empty() ? "folder" : icon),
                                          QIcon::fromTheme(QStringLiteral("folder")));
    if (!themed.isNull())
        icon_->setPixmap(themed.pixmap(40, 40));
    else
        icon_->setText(QStringLiteral("▣"));
    title_->setText(QString::fromStdString(name));
    QString description = QString::fromStdString(sourceDescription);
    // A missing capacity leaves the description bare, while a capacity of 0 would still be
    // appended.
    if (capacityBytes)
        description += QStringLiteral("  ·  ") + sizeText(*capacityBytes);
    description_->setText(description);
}

void SourceRow::updateGauge(bool visible, uint64_t capacityBytes, uint64_t usedBytes, uint64_t freeBytes, uint64_t,
                            bool)
{
    // Zero capacity hides the gauge whatever the caller asks, and skips the division below.
    gauge_->setVisible(visible && capacityBytes > 0);
    // The division is done in doubles, since in integers a part of a whole would give 0. 300 used
    // of 500 puts the gauge at 600.
    if (capacityBytes > 0)
        gauge_->setValue(int(double(usedBytes) / double(capacityBytes) * 1000));
    gauge_->setToolTip(sizeText(freeBytes) + QStringLiteral(" ") + text("Source_Free"));
}

void SourceRow::updateScannedBytes(bool visible, uint64_t scannedBytes)
{
    // A refresh may arrive during a scan or after a failure; only the overview state lets the size
    // replace the status text, so scan messages and errors stay readable.
    if (state_ == QLatin1String("overview"))
        status_->setText(visible ? text("Source_Scanned") + QStringLiteral(" ") + sizeText(scannedBytes) : QString());
}

} // namespace qv
