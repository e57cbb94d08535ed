#pragma once
// The parts of a source row that report work in progress or its result in
// the gauge column: the scan progress bar with its running message, the
// deletion phase line with a percentage, and the size found by the last scan.

#include "engine/items/SizeFormatter.h"
#include "lists/sources/QVSTItemStatePart.h"
#include "uikit/controls/IXClickableArea.h"
#include "uikit/controls/ProgressBar.h"
#include "uikit/render/RunningStringPresenter.h"

#include <optional>

namespace qv {

class QVSTScanProgressPart final : public QVSTItemStatePartProtocol, public IXClickableAreaDelegate {
public:
    explicit QVSTScanProgressPart(QVSTItemStatePartContext* context);
    ~QVSTScanProgressPart() override;

    void addToSuperlayer(Layer& superlayer) override;
    void removeFromSuperlayer() override;
    void connectToIxHost(IXHostProtocol& host) override;
    void disconnectFromIxHost(IXHostProtocol& host) override;
    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF& frame) override;
    bool hidden() const override { return hidden_; }
    void setHidden(bool hidden) override;

    // Negative: indeterminate at 0.
    void setProgress(double progress);
    double progress() const { return progressBar_.doubleValue(); }
    bool waiting() const { return waiting_; }
    void setWaiting(bool waiting);
    void setActiveMessage(const QString& message);
    void setWaitingMessage(const QString& message);
    bool admin() const { return admin_; }
    void setAdmin(bool admin);
    void startAnimation();
    void stopAnimation() { progressBar_.stopAnimation(); }
    void pauseAnimation() { progressBar_.pauseAnimation(); }
    void resumeAnimation() { progressBar_.resumeAnimation(); }
    void updateMessage();

    const LayerPtr& layer() const { return layer_; }
    ProgressBar& progressBar() { return progressBar_; }
    RunningStringPresenter& messageLabel() { return messageLabel_; }
    void clickableAreaDidHover(IXClickableArea& area) override;
    void clickableAreaDidClick(IXClickableArea&) override {}

private:
    WeakPtr<QVSTItemStatePartContext> context_;
    LayerPtr layer_;
    ProgressBar progressBar_;
    bool hovered_ = false;
    RunningStringPresenter messageLabel_;
    IXClickableArea hoverableArea_;
    QString activeMessage_;
    QString waitingMessage_;
    bool hidden_ = false;
    bool waiting_ = false;
    bool admin_ = false;
    QRectF frame_;
};

class QVSTDeletionProgressPart final : public QVSTDrawnPart {
public:
    explicit QVSTDeletionProgressPart(QVSTItemStatePartContext* context);

    void setAdmin(bool admin);
    void setShowPercents(bool show);
    void setProgress(double progress);
    // 0 deleting, 1 purging without a percentage, 2 purging, 3 scanning snapshots.
    void setPhase(uint8_t phase);
    // A question holds the countdown: the label says so instead.
    void setHeld(bool held);
    bool isHeld() const { return held_; }
    bool showPercents() const { return showPercents_; }
    double progress() const { return progress_; }
    uint8_t phase() const { return phase_; }

    QString labelText() const;
    // Empty when the phase shows none.
    QString percentText() const;
protected:
    void draw(QPainter& painter, const QVSTTableViewStyles& styles) override;

private:
    bool admin_ = false;
    bool held_ = false;
    bool showPercents_ = false;
    uint8_t phase_ = 0;
    double progress_ = 0;
};

class QVSTScannedSizePart final : public QVSTDrawnPart {
public:
    explicit QVSTScannedSizePart(QVSTItemStatePartContext* context);

    void setAdmin(bool admin);
    void setScannedBytes(uint64_t bytes);
    uint64_t scannedBytes() const { return scannedBytes_; }
    // A folder below was left unread: the figure says it counts less.
    void setUnreadBelow(bool unreadBelow);
    QString text() const;
protected:
    void draw(QPainter& painter, const QVSTTableViewStyles& styles) override;

private:
    std::optional<SizeFormatter> scannedBytesFormatter_;
    bool admin_ = false;
    bool unreadBelow_ = false;
    uint64_t scannedBytes_ = 0;
};

} // namespace qv
