/*
 * Shows one item at a time on a stack of three pages: a picture, a text, and an info page shared
 * by file details, download progress and messages. showFile stores the path and title and lets
 * load choose the page; content_ records the choice, and setProgress and the text accessors go by
 * it. load tries SVG, then other images, then text, and falls back to the file's details when no
 * reader yields anything. Both ways of showing clear closed_ and place the window before it
 * becomes visible.
 */
#include "platform/desktop/PreviewWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

const QSize ContentSize(720, 540);

// Shrinks but does not enlarge: 1440x1080 into 720x540 gives 720x540, while 100x100 stays. The
// last step is for very thin images: 10000x1 scales to 720x0 and is raised to 720x1, since an
// empty size cannot be drawn.
QSize fitted(QSize size, const QSize& into)
{
    if (size.width() > into.width() || size.height() > into.height())
        size.scale(into, Qt::KeepAspectRatio);
    return size.expandedTo(QSize(1, 1));
}

bool looksLikeText(const QByteArray& bytes)
{
    if (bytes.contains('\0'))
        return false;
    // A multi-byte character may be cut at the end of the prefix.
    QByteArray whole = bytes;
    // A UTF-8 character has at most four bytes, so a cut leaves one to three of them behind, and
    // taking off up to three bytes is enough. Input shorter than the prefix was not cut, so there
    // the first decoding error is final.
    for (int cut = 0; cut < 4 && !whole.isEmpty(); ++cut) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(whole);
        if (!decoder.hasError()) {
            qsizetype controls = 0;
            for (QChar c : text) {
                if (c.category() == QChar::Other_Control && c != u'\n' && c != u'\r' && c != u'\t' && c != u'\f')
                    ++controls;
            }
            // At most one control character in twenty passes: 100 characters may hold 5, but not
            // 6.
            return controls * 20 <= text.size();
        }
        if (bytes.size() < PreviewWindow::TextPrefixBytes)
            return false;
        whole.chop(1);
    }
    // Empty input comes here without entering the loop, so an empty file shows its details rather
    // than a blank text page.
    return false;
}

} // namespace

PreviewWindow& PreviewWindow::singleton()
{
    // The pointer turns null when the window is destroyed, so the next call makes a new one
    // instead of returning a dead reference.
    static QPointer<PreviewWindow> window;
    if (!window)
        window = new PreviewWindow();
    return *window;
}

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // Closing only hides the window; the same object is filled and shown again later.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(ContentSize);
    stack_ = new QStackedLayout(this);
    imageLabel_ = new QLabel(this);
    imageLabel_->setAlignment(Qt::AlignCenter);
    textView_ = new QPlainTextEdit(this);
    textView_->setReadOnly(true);
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    infoPage_ = new QWidget(this);
    auto* infoLayout = new QVBoxLayout(infoPage_);
    infoIcon_ = new QLabel(infoPage_);
    infoIcon_->setAlignment(Qt::AlignCenter);
    infoLabel_ = new QLabel(infoPage_);
    infoLabel_->setAlignment(Qt::AlignCenter);
    // File names and messages appear as written; automatic detection could render a name that
    // contains tags as rich text.
    infoLabel_->setTextFormat(Qt::PlainText);
    infoLabel_->setWordWrap(true);
    infoLayout->addStretch();
    infoLayout->addWidget(infoIcon_);
    infoLayout->addWidget(infoLabel_);
    progressBar_ = new QProgressBar(infoPage_);
    progressBar_->setTextVisible(false);
    progressBar_->hide();
    infoLayout->addWidget(progressBar_);
    infoLayout->addStretch();
    stack_->addWidget(imageLabel_);
    stack_->addWidget(textView_);
    stack_->addWidget(infoPage_);
}

PreviewWindow::~PreviewWindow() = default;

QRect PreviewWindow::placement(QSize wanted, const QRect& over, const QRect& available, const QMargins& frame)
{
    // The frame must fit too: the client area gets what is left of it.
    const QRect inner = available.marginsRemoved(frame);
    if (inner.isEmpty())
        return QRect(available.topLeft(), wanted);
    // Bounding the size first keeps each upper limit below from falling under its lower one, which
    // std::clamp requires.
    const QSize size = wanted.boundedTo(inner.size());
    const QRect around = over.isValid() ? over : inner;
    QPoint topLeft = around.topLeft()
                     + QPoint((around.width() - size.width()) / 2, (around.height() - size.height()) / 2);
    // QRect::right() is left plus width minus one, hence the + 1. With an inner area of 980x760 at
    // (10, 30), a 720x540 window centred over a 400x300 one at (600, 30) would start at (440,
    // -90); it is moved to (270, 30).
    topLeft.setX(std::clamp(topLeft.x(), inner.left(), inner.right() + 1 - size.width()));
    topLeft.setY(std::clamp(topLeft.y(), inner.top(), inner.bottom() + 1 - size.height()));
    return QRect(topLeft, size);
}

void PreviewWindow::placeWhollyOnScreen()
{
    // Once shown, the user may have moved it; it stays where it is.
    if (isVisible())
        return;
    QWidget* over = QApplication::activeWindow();
    if (over == this)
        over = nullptr;
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The window manager's frame is not known before the window shows: the
    // one around the window it opens over, or its own from an earlier showing.
    QMargins frame;
    // This window's own frame is preferred, then that of the window below. Equal outer and inner
    // geometry means no frame is known, so the next one is tried; with neither, the margins stay
    // 0.
    for (const QWidget* framed : {static_cast<const QWidget*>(this), static_cast<const QWidget*>(over)}) {
        if (!framed || framed->frameGeometry() == framed->geometry())
            continue;
        const QRect outer = framed->frameGeometry();
        const QRect inner = framed->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
        break;
    }
    setGeometry(placement(ContentSize, over ? over->geometry() : QRect(), screen->availableGeometry(), frame));
}

void PreviewWindow::showFile(const QString& path, const QString& title)
{
    path_ = path;
    title_ = title;
    // Cleared before the window is activated: changeEvent would otherwise take the activation for
    // one that follows a close request and schedule another close.
    closed_ = false;
    load();
    placeWhollyOnScreen();
    show();
    raise();
    activateWindow();
}

void PreviewWindow::setProgress(qint64 received, qint64 total)
{
    // A progress report that arrives after a file or message has taken the page is dropped.
    if (content_ != Content::Progress)
        return;
    if (total <= 0) {
        progressBar_->setRange(0, 0);
        return;
    }
    // Per mille: the bar's int range cannot hold large byte counts.
    progressBar_->setRange(0, 1000);
    // 300 of 1200 bytes gives 250, and a count beyond the total stops at 1000.
    progressBar_->setValue(int(std::clamp<qint64>(received, 0, total) * 1000 / total));
}

int PreviewWindow::progressMaximum() const { return progressBar_->maximum(); }

int PreviewWindow::progressValue() const { return progressBar_->maximum() == 0 ? 0 : progressBar_->value(); }

void PreviewWindow::showMessage(const QString& title, const QString& message)
{
    // The previous path and image are dropped so that the accessors do not report them beside the
    // message. load is not used here, because it takes an empty path for a running download.
    path_.clear();
    title_ = title;
    closed_ = false;
    image_ = QImage();
    content_ = Content::Message;
    setWindowTitle(title);
    infoIcon_->clear();
    infoLabel_->setText(message);
    progressBar_->hide();
    stack_->setCurrentWidget(infoPage_);
    placeWhollyOnScreen();
    show();
    raise();
    activateWindow();
}

void PreviewWindow::closePreview()
{
    close();
    // Set only here, so a window closed from its title bar is not closed again by changeEvent when
    // it next becomes active.
    closed_ = true;
}

QString PreviewWindow::text() const
{
    return content_ == Content::Text ? textView_->toPlainText() : QString();
}

QString PreviewWindow::infoText() const
{
    return content_ == Content::Info || content_ == Content::Progress || content_ == Content::Message
               ? infoLabel_->text()
               : QString();
}

QImage PreviewWindow::readImage(const QString& path, const QSize& fitInto, QString* error)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid()) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    // Never decode more than the budget: big images are read scaled down.
    QSize target = fitted(size, fitInto);
    // Multiplied in 64 bits, since 50000x50000 overflows an int. Over the budget, only formats
    // that scale while decoding go on; for the others QImageReader would decode at full size and
    // scale afterwards. An image of 10000x8000 has 80000000 pixels against a limit of 67108864, so
    // it needs such a format.
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > MaxImagePixels && !reader.supportsOption(QImageIOHandler::ScaledSize)) {
        if (error)
            *error = QStringLiteral("image too large");
        return {};
    }
    if (target != size)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

QImage PreviewWindow::renderSvg(const QString& path, const QSize& fitInto)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024)
        return {};
    QSvgRenderer renderer(file.readAll());
    if (!renderer.isValid())
        return {};
    QSize size = renderer.defaultSize();
    if (size.isEmpty())
        size = fitInto;
    size = fitted(size, fitInto);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

std::optional<QString> PreviewWindow::readTextPrefix(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(TextPrefixBytes);
    if (!looksLikeText(bytes))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

void PreviewWindow::load()
{
    setWindowTitle(title_.isEmpty() ? QFileInfo(path_).fileName() : title_);
    image_ = QImage();
    progressBar_->hide();
    if (path_.isEmpty()) {
        content_ = Content::Progress;
        infoIcon_->clear();
        infoLabel_->setText(title_);
        progressBar_->setRange(0, 0);
        progressBar_->show();
        stack_->setCurrentWidget(infoPage_);
        return;
    }
    const QFileInfo info(path_);
    if (info.isFile()) {
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
        if (mime.inherits(QStringLiteral("image/svg+xml"))) {
            image_ = renderSvg(path_, ContentSize);
            if (!image_.isNull()) {
                content_ = Content::Svg;
                imageLabel_->setPixmap(QPixmap::fromImage(image_));
                stack_->setCurrentWidget(imageLabel_);
                return;
            }
        }
        // An SVG that could not be drawn gets a second try here, as its type name also starts with
        // "image/".
        if (mime.name().startsWith(QLatin1String("image/"))) {
            image_ = readImage(path_, ContentSize);
            if (!image_.isNull()) {
                content_ = Content::Image;
                imageLabel_->setPixmap(QPixmap::fromImage(image_));
                stack_->setCurrentWidget(imageLabel_);
                return;
            }
        }
        // Decided by content, not by MIME type, so source code, unknown types and a broken SVG's
        // markup can all show as text. Folders and missing paths never get this far.
        if (const auto text = readTextPrefix(path_)) {
            content_ = Content::Text;
            textView_->setPlainText(*text);
            stack_->setCurrentWidget(textView_);
            return;
        }
    }
    showInfo();
}

void PreviewWindow::showInfo()
{
    content_ = Content::Info;
    const QFileInfo info(path_);
    const QIcon icon = QFileIconProvider().icon(info);
    infoIcon_->setPixmap(icon.pixmap(128, 128));
    QString kind = QMimeDatabase().mimeTypeForFile(info).comment();
    if (info.isDir())
        kind = QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
    QStringList lines{info.fileName()};
    if (info.isFile() && sizeText_)
        lines << sizeText_(info.size());
    if (!kind.isEmpty())
        lines << kind;
    infoLabel_->setText(lines.join(QLatin1Char('\n')));
    stack_->setCurrentWidget(infoPage_);
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    // The delegate hears of the close while the window still holds its content and user data. The
    // keys, closePreview, the delayed close and the title bar all pass through here; a delegate
    // that is gone reads as null.
    if (auto* delegate = delegate_.get())
        delegate->previewWindowWillClose(*this);
    QWidget::closeEvent(event);
}

void PreviewWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        closePreview();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreviewWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Losing activation sends the same event, so the window must also be the active one now.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !closed_)
        return;
    // A window that comes forward after the page asked it to close (a failed
    // download) closes again, unless a show came in between.
    QPointer<PreviewWindow> self(this);
    // The flag is read when the timer fires, not when it is set, so showFile or showMessage within
    // that second keeps the window open.
    QTimer::singleShot(1000, this, [self] {
        if (self && self->closed_)
            self->close();
    });
}

} // namespace qv
