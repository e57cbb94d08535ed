/*
 * Blocks the calling code until a condition holds while a nested event loop keeps the window
 * painting. install() registers one shared object as the main thread's waiter; each wait() then
 * builds a veil with a moving bar over the window, blocks input, and polls the condition until it
 * is true. There is no time limit, so a condition that stays false keeps the wait going.
 */
#include "app/BusyWindowWait.h"

#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/core/LocalizedText.h"
#include "platform/dispatch/MainThreadWait.h"
#include "platform/layers/UserInputBlocker.h"

namespace qv {

namespace {

constexpr int kSweepSteps = 60;
constexpr int kSweepIntervalMs = 40;
constexpr int kDonePollMs = 50;

// Dims the window under it and holds the line and the bar on a panel.
class Veil final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Black at 120 of 255, a little under half opaque, so the window stays visible underneath.
        painter.fillRect(rect(), QColor(0, 0, 0, 120));
        // Found by the object name wait() gives it. The panel's background is painted here, 4
        // pixels beyond its edges on each side.
        if (const QWidget* panel = findChild<QWidget*>(QStringLiteral("panel"))) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(28, 30, 34, 235));
            painter.drawRoundedRect(QRectF(panel->geometry()).adjusted(-4, -4, 4, 4), 10, 10);
        }
    }
};

} // namespace

void BusyWindowWait::install(QWidget* window)
{
    // One waiter at a time: a second install replaces the first. The callback reads this static
    // when called, so it uses the latest object.
    static BusyWindowWait* shared = nullptr;
    delete shared;
    shared = new BusyWindowWait(window);
    dispatch::setMainThreadWaiter([](const std::function<bool()>& isDone) { shared->wait(isDone); });
}

BusyWindowWait::BusyWindowWait(QWidget* window) : window_(window) {}

BusyWindowWait::~BusyWindowWait() = default;

void BusyWindowWait::wait(const std::function<bool()>& isDone)
{
    // Goes with the window, should the window go first.
    QPointer<QWidget> veil;
    // Without a window the wait still runs, only with nothing to show.
    if (window_) {
        // The window is the veil's parent and deletes it when destroyed; the QPointer then turns
        // null.
        veil = new Veil(window_);
        auto* outer = new QVBoxLayout(veil);
        auto* panel = new QWidget;
        panel->setObjectName(QStringLiteral("panel"));
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(24, 16, 24, 20);
        layout->setSpacing(12);
        auto* label = new QLabel(QString::fromStdString(localizedString("MainWindow", "Main_WaitingForAdministrator")));
        label->setAlignment(Qt::AlignCenter);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0xE6, 0xE8, 0xEB));
        label->setPalette(palette);
        layout->addWidget(label, 0, Qt::AlignHCenter);
        layout->addWidget(new SweepingBar, 0, Qt::AlignHCenter);
        outer->addStretch();
        outer->addWidget(panel, 0, Qt::AlignCenter);
        outer->addStretch();
        veil->setGeometry(window_->rect());
        veil->show();
        veil->raise();
    }
    // Lives until the function returns, so input stays blocked while the veil is taken down.
    const UserInputBlocker blocker;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // No layout of the window manages the veil, so each tick fits it to the window's current
        // size.
        if (window_ && veil)
            veil->setGeometry(window_->rect());
        if (isDone())
            loop.quit();
    });
    poll.start(kDonePollMs);
    // Work that has already finished skips the loop. Work finishing just after this test is
    // noticed by the next tick, about 50 ms later.
    if (!isDone())
        loop.exec();
    // Deletes nothing if the veil already went with the window.
    delete veil.data();
}

SweepingBar::SweepingBar(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    startTimer(kSweepIntervalMs);
}

void SweepingBar::timerEvent(QTimerEvent*)
{
    // Runs from 0 to 119 and wraps; at 40 ms a step, one sweep there and back takes about 4.8
    // seconds.
    phase_ = (phase_ + 1) % (2 * kSweepSteps);
    update();
}

void SweepingBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 70));
    painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    // There and back again.
    const int step = phase_ < kSweepSteps ? phase_ : 2 * kSweepSteps - phase_;
    const int block = width() / 4;
    // At 240 wide the block is 60 and has 180 to travel: phase 30 gives step 30 and x 90, phase 60
    // the far end at 180, phase 90 step 30 and x 90 again. Multiplying before dividing keeps the
    // integer division from rounding to 0.
    const int x = (width() - block) * step / kSweepSteps;
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawRoundedRect(QRect(x, 0, block, height()), height() / 2.0, height() / 2.0);
}

} // namespace qv
