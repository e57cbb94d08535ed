#pragma once
// The tile drawn while scans run: the application's icon with a dark disc and
// a soft halo over its middle, the percentage as two digits ("00" to "99"),
// the ring's groove and the part of the ring that fills clockwise from twelve
// o'clock. The overlay is drawn into an off-screen image kept between draws
// and laid over the icon at the view's opacity.

#include <QIcon>
#include <QImage>

#include <memory>

namespace qv {

class DockProgressStyles;

namespace window {

class DockTheme {
public:
    // The desktop has no icon appearance to follow: the theme stays light and
    // regular, so nothing ever changes.
    bool fetch() { return false; }
    uint8_t theme() const { return 0; }
    uint8_t themeFill() const { return 0; }
    bool transparent() const { return themeFill() != 0; }
};

class DockProgressView {
public:
    static constexpr int kTileSize = 128;

    void setStyles(std::shared_ptr<const DockProgressStyles> styles) { styles_ = std::move(styles); }
    const std::shared_ptr<const DockProgressStyles>& styles() const { return styles_; }
    void setTheme(const DockTheme* theme) { theme_ = theme; }
    // Each answers whether the value changed (compared exactly).
    bool setProgress(double progress);
    bool setAlpha(double alpha);
    double progress() const { return progress_; }
    double alpha() const { return alpha_; }
    void reset();

    // "%02ld" of the progress in hundredths, rounded half away from zero and
    // kept within 0..99.
    static QString progressText(double progress);
    // The tile of `size` device pixels: the icon with the overlay on it; the
    // plain icon without styles.
    QImage drawTile(const QIcon& icon, int size = kTileSize);
    // The overlay alone at full opacity (what the cache holds).
    QImage drawOverlay(int size);

private:
    std::shared_ptr<const DockProgressStyles> styles_;
    const DockTheme* theme_ = nullptr;
    double progress_ = 0;
    double alpha_ = 0;
    QImage cache_;
};

} // namespace window
} // namespace qv
