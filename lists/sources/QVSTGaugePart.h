#pragma once
// The space bar of a volume or cloud source in its row's overview: a rounded
// groove, a used fill whose hue moves from green towards red as the source
// fills up, a reserved fill, the free space under the right end and, while
// the pointer is over the gauge, the used space under the left end. It redraws
// only when a shown (formatted) figure changes. A volume's right-end figure is
// what its user can still write ("available", root's reserve left out, as df
// says), a cloud account's its free storage.

#include "engine/items/SizeFormatter.h"
#include "lists/sources/QVSTItemStatePart.h"
#include "uikit/controls/IXClickableArea.h"

#include <QColor>

#include <memory>
#include <optional>

class QObject;

namespace qv {

class QVSTGaugePart final : public QVSTDrawnPart, public IXClickableAreaDelegate {
public:
    explicit QVSTGaugePart(QVSTItemStatePartContext* context);
    ~QVSTGaugePart() override;

    void connectToIxHost(IXHostProtocol& host) override;
    void disconnectFromIxHost(IXHostProtocol& host) override;
    void setFrame(const QRectF& frame) override;
    void setHidden(bool hidden) override;

    // Capacity first: used and free are formatted in its unit.
    void setCapacityBytes(uint64_t bytes);
    void setReservedBytes(uint64_t bytes);
    void setUsedBytes(uint64_t bytes);
    void setFreeBytes(uint64_t bytes);
    void setOverflow(bool overflow);
    // The free figure is the available space: it reads "… available".
    void setFreeIsAvailable(bool available);
    uint64_t capacityBytes() const { return capacityBytes_; }
    uint64_t reservedBytes() const { return reservedBytes_; }
    uint64_t usedBytes() const { return usedBytes_; }
    uint64_t freeBytes() const { return freeBytes_; }
    bool overflow() const { return overflow_; }
    bool freeIsAvailable() const { return freeIsAvailable_; }
    bool hovered() const { return hovered_; }

    // How full the bar is drawn, 0 to 1, and the colour of its fill.
    double fullnessRatio() const;
    QColor fillColor() const;
    QString usedText() const;
    // "59.8 GB free" ("59.8 GB available"); the bare figure where a hovered
    // used text leaves no room for the word.
    QString freeText(bool withWord = true) const;
    // The bar's tool tip: what its reserved part is, with its figure ("25.3 GB
    // reserved for root and the system"); empty without a reserve.
    QString toolTipText() const;
    // The text of `key` with its plural groups chosen for `units` and the
    // figure put in.
    static QString figureText(const char* key, const std::string& figure, double units);

    // The text line under the bar as drawn: the used text at the left end
    // while hovered, the free text right-aligned at the right end. Hovered in
    // a narrow row, the free figure drops its word and then, if it still
    // does not fit beside the used text, gives way to it.
    struct TextLine {
        AttributedText used;
        QRectF usedRect;
        AttributedText free;
        QPointF freeOrigin;
        double freeWidth = 0.0;
    };
    TextLine calculateTextLine(const QVSTTableViewStyles& styles) const;

    IXClickableArea& hoverableArea() { return hoverableArea_; }
    void clickableAreaDidHover(IXClickableArea& area) override;
    void clickableAreaDidClick(IXClickableArea&) override {}

protected:
    void draw(QPainter& painter, const QVSTTableViewStyles& styles) override;

private:
    std::optional<SizeFormatter> formatInCapacityUnits(uint64_t bytes) const;

    IXClickableArea hoverableArea_;
    // Shows the tool tip when the host view asks over the gauge.
    std::unique_ptr<QObject> toolTips_;
    IXHostProtocol* host_ = nullptr;
    std::optional<SizeFormatter> usedBytesFormatter_;
    std::optional<SizeFormatter> freeBytesFormatter_;
    bool hovered_ = false;
    bool overflow_ = false;
    bool freeIsAvailable_ = false;
    uint64_t usedBytes_ = 0;
    uint64_t reservedBytes_ = 0;
    uint64_t freeBytes_ = 0;
    uint64_t capacityBytes_ = 0;
};

} // namespace qv
