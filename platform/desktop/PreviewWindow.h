#pragma once
// Our own preview of one file: a non-modal window that shows an image, an SVG
// drawing, the start of a text file, or else the file's name, icon, size and
// kind. It only reads the file: it never starts another program. Images are
// decoded within a pixel budget and text is read from the first 64 KiB. While
// a download for the preview runs, the window shows the title and a progress
// bar (busy until the size is known); a preview that cannot be made shows a
// message instead.
// Main thread only.

#include "platform/core/Weak.h"

#include <QImage>
#include <functional>
#include <QMargins>
#include <QRect>
#include <memory>
#include <optional>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStackedLayout;

namespace qv {

class PreviewWindow;

class PreviewWindowDelegate : public virtual Trackable {
public:
    virtual void previewWindowWillClose(PreviewWindow& window) = 0;

protected:
    ~PreviewWindowDelegate() = default;
};

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    enum class Content { None, Progress, Image, Svg, Text, Info, Message };

    // The most pixels an image may decode to, and the text read.
    static constexpr qint64 MaxImagePixels = 64LL * 1024 * 1024;
    static constexpr qint64 TextPrefixBytes = 64 * 1024;

    static PreviewWindow& singleton();
    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // An empty path with a title shows the title alone (a download runs).
    void showFile(const QString& path, const QString& title = {});
    void showProgressWithTitle(const QString& title) { showFile(QString(), title); }
    // The running download's bytes against the expected total (0 or less:
    // not known, the bar stays busy). Only while the progress shows.
    void setProgress(qint64 received, qint64 total);
    // The title with a text instead of a preview (nothing was downloaded).
    void showMessage(const QString& title, const QString& message);
    void closePreview();
    bool isClosedRequested() const { return closed_; }

    // How the file's size reads, in the unit system of the list it was
    // opened from; the window itself knows no units.
    using SizeText = std::function<QString(qint64 bytes)>;
    void setSizeText(SizeText sizeText) { sizeText_ = std::move(sizeText); }

    PreviewWindowDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(PreviewWindowDelegate* delegate) { delegate_ = delegate; }
    // What the caller wants to know again when the window answers (the
    // previewed view and item).
    void setUserData(std::shared_ptr<void> data) { userData_ = std::move(data); }
    const std::shared_ptr<void>& userData() const { return userData_; }

    Content content() const { return content_; }
    const QString& path() const { return path_; }
    const QString& title() const { return title_; }
    const QImage& image() const { return image_; }
    QString text() const;
    QString infoText() const;
    // The progress bar's range and value (0, 0 while busy).
    int progressMaximum() const;
    int progressValue() const;

    // Where a window of `wanted` client size opens: centred over the window
    // `over` (the screen's middle when invalid), moved and shrunk so that it
    // and its frame lie wholly on `available`.
    static QRect placement(QSize wanted, const QRect& over, const QRect& available, const QMargins& frame);

    // Reading without a window, for the decisions above.
    static QImage readImage(const QString& path, const QSize& fitInto, QString* error = nullptr);
    static QImage renderSvg(const QString& path, const QSize& fitInto);
    // The text at the start of the file, or none when it looks binary.
    static std::optional<QString> readTextPrefix(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void load();
    void showInfo();
    // Before it shows: over the active window and wholly on its screen.
    void placeWhollyOnScreen();

    QString path_;
    QString title_;
    Content content_ = Content::None;
    QImage image_;
    bool closed_ = false;
    WeakPtr<PreviewWindowDelegate> delegate_;
    std::shared_ptr<void> userData_;
    SizeText sizeText_;
    QStackedLayout* stack_ = nullptr;
    QLabel* imageLabel_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
    QLabel* infoIcon_ = nullptr;
    QLabel* infoLabel_ = nullptr;
    QWidget* infoPage_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
};

} // namespace qv
