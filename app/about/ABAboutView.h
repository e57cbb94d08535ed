#pragma once
// The left side of the about window: the animated icon (two maps seen through
// rings that turn at their own periods; a negative period turns backwards, 0
// stands still), the logo and version, a link to the web site, the recovered
// total with the date it counts from (or two lines saying there is none), and
// a Share button shown only once there is a score. Drawn on kit layers.

#include <QDate>
#include <QMenu>
#include <QString>

#include <memory>
#include <vector>

#include "uikit/controls/IXLayerHostView.h"
#include "uikit/styles/ABAboutViewStyles.h"

namespace qv {

class IXButton;

class ABAnimatedIcon final : private LayerDelegate {
public:
    ABAnimatedIcon();
    ~ABAnimatedIcon();
    void setStyles(std::shared_ptr<ABAnimatedIconStyles> styles);
    void addToSuperlayer(Layer& superlayer) { superlayer.addSublayer(rootLayer_); }
    void setFrame(const QRectF& frame);
    QSizeF calculateSize() const;
    void startAnimation();
    void stopAnimation();
    const std::vector<LayerPtr>& backgroundRings() const { return backgroundRings_; }
    const std::vector<LayerPtr>& foregroundRings() const { return foregroundRings_; }

private:
    void drawLayer(Layer& layer, QPainter& painter) override;
    void frameSizeDidChange();

    std::shared_ptr<ABAnimatedIconStyles> styles_;
    LayerPtr rootLayer_, backgroundLayer_, backgroundMapLayer_, backgroundMaskLayer_, foregroundMapLayer_,
        foregroundMaskLayer_;
    std::vector<LayerPtr> backgroundRings_, foregroundRings_;
};

class ABAboutView final : public IXLayerHostView, private LayerDelegate {
    Q_OBJECT
public:
    explicit ABAboutView(QWidget* parent = nullptr);
    ~ABAboutView() override;

    void setStyles(std::shared_ptr<ABAboutViewStyles> styles);
    void setVersion(const QString& version);
    QString version() const { return version_; }
    void setTotalRecoveredBytes(uint64_t bytes);
    uint64_t totalRecoveredBytes() const { return totalRecoveredBytes_; }
    void setFirstDate(const QDate& date);
    void setButtonTitle(const QString& title, QMenu* menu);
    bool isShareButtonVisible() const;
    void startAnimation() { icon_.startAnimation(); }
    void stopAnimation() { icon_.stopAnimation(); }
    ABAnimatedIcon& animatedIcon() { return icon_; }
    // The lines under the size (or where it would stand), as drawn.
    QStringList statLines() const;
    Q_INVOKABLE void linkDidClick(QObject* sender);

protected:
    void frameSizeDidChange() override { performLayout(); }

private:
    void drawLayer(Layer& layer, QPainter& painter) override;
    void performLayout();
    void updateButtonVisibility();
    double infoSectionHeight() const;

    std::shared_ptr<ABAboutViewStyles> styles_;
    ABAnimatedIcon icon_;
    LayerPtr infoLayer_, statLayer_;
    std::unique_ptr<IXButton> link_, button_;
    QString version_;
    uint64_t totalRecoveredBytes_ = 0;
    QDate firstDate_;
};

} // namespace qv
