/*
 * Edits the aspect, base size and maximum size inside a window's WM_NORMAL_HINTS property. Both
 * public calls go through one read, change and write cycle, which hands the current fields to a
 * callback and writes all of them back, so fields the callback leaves alone survive. The aspect
 * flag also records that a range is set: clearing does nothing when it is absent. The window needs
 * its native handle first, or the calls have no effect.
 */
#include "window/WindowAspectHints.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstring>

#if QV_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#endif

namespace qv::window {

namespace {

#if QV_HAVE_XCB
// WM_NORMAL_HINTS as the ICCCM lays it out: 18 32-bit fields.
constexpr uint32_t kMaxSizeFlag = 1u << 5;
constexpr uint32_t kAspectFlag = 1u << 7;
constexpr uint32_t kBaseSizeFlag = 1u << 8;
constexpr int kFieldCount = 18;
// Indexes into the 32-bit fields, where field 0 holds the flags. Each names the first of a pair:
// width then height for the sizes, numerator then denominator for the aspects. Base takes fields
// 15 and 16, leaving 17 untouched.
constexpr int kMaxSize = 7;
constexpr int kMinAspect = 11;
constexpr int kMaxAspect = 13;
constexpr int kBase = 15;
// Aspects are stored as integer fractions over this denominator, so 1.5 becomes 15000/10000.
constexpr uint32_t kAspectDenominator = 10000;

// Rewrites the window's hints when `change` alters them, keeping what Qt wrote.
template <typename Change>
void rewriteNormalHints(QWidget* window, Change change)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !window || !window->windowHandle())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = xcb_window_t(window->winId());
    // Zeroed so that an unset property, or one shorter than 18 fields, leaves the rest at 0 with
    // no flags raised.
    std::array<uint32_t, kFieldCount> hints{};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kFieldCount),
        nullptr);
    if (reply) {
        const int length = xcb_get_property_value_length(reply);
        // The length is in bytes, hence the cap in bytes.
        if (reply->format == 32 && length > 0)
            std::memcpy(hints.data(), xcb_get_property_value(reply),
                        std::min<size_t>(size_t(length), sizeof(uint32_t) * kFieldCount));
        std::free(reply);
    }
    // A callback that returns false leaves the property on the server as it is.
    if (!change(hints, window->windowHandle()->devicePixelRatio()))
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        kFieldCount, hints.data());
    // Without the flush the request could stay in xcb's output buffer.
    xcb_flush(connection);
}

// The maximum size in device pixels, as Qt writes it: none for Qt's own
// unlimited size, and no side past X's largest coordinate.
constexpr long kLargestCoordinate = 32767;
void writeMaxSize(std::array<uint32_t, kFieldCount>& hints, QSize size, double ratio)
{
    if (size.width() >= QWIDGETSIZE_MAX && size.height() >= QWIDGETSIZE_MAX) {
        hints[0] &= ~kMaxSizeFlag;
        hints[kMaxSize] = hints[kMaxSize + 1] = 0;
        return;
    }
    // A single unlimited side becomes 32767, as the hint limits both sides or neither. Otherwise
    // 1000 at ratio 1.5 gives 1500, and a side of 0 is raised to 1.
    const auto scaled = [&](int value) {
        return uint32_t(value >= QWIDGETSIZE_MAX ? kLargestCoordinate
                                                 : std::clamp(std::lround(value * ratio), 1L, kLargestCoordinate));
    };
    hints[0] |= kMaxSizeFlag;
    hints[kMaxSize] = scaled(size.width());
    hints[kMaxSize + 1] = scaled(size.height());
}
#endif

} // namespace

void setWindowAspectRange(QWidget* window, double minAspect, double maxAspect, QSize base, QSize largest)
{
#if QV_HAVE_XCB
    // Written as negated comparisons so that NaN is rejected along with zero, negative and
    // reversed ranges.
    if (!(minAspect > 0) || !(maxAspect >= minAspect))
        return;
    rewriteNormalHints(window, [&](std::array<uint32_t, kFieldCount>& hints, double ratio) {
        // Takes the smaller of the widget's maximum and `largest` on each side. With an empty
        // `largest` the maximum size fields stay as they were read.
        if (!largest.isEmpty())
            writeMaxSize(hints, window->maximumSize().boundedTo(largest), ratio);
        hints[0] |= kAspectFlag | kBaseSizeFlag;
        // Rounded outwards: the range's own ends stay inside it.
        hints[kMinAspect] = uint32_t(std::floor(minAspect * kAspectDenominator));
        hints[kMinAspect + 1] = kAspectDenominator;
        hints[kMaxAspect] = uint32_t(std::ceil(maxAspect * kAspectDenominator));
        hints[kMaxAspect + 1] = kAspectDenominator;
        // The fields are unsigned, so a default QSize of -1 by -1 has to become 0 and not wrap
        // round.
        hints[kBase] = uint32_t(std::max(0, base.width()));
        hints[kBase + 1] = uint32_t(std::max(0, base.height()));
        return true;
    });
#else
    (void)window, (void)minAspect, (void)maxAspect, (void)base, (void)largest;
#endif
}

void clearWindowAspectRange(QWidget* window)
{
#if QV_HAVE_XCB
    rewriteNormalHints(window, [&](std::array<uint32_t, kFieldCount>& hints, double ratio) {
        if (!(hints[0] & kAspectFlag))
            return false;
        // setWindowAspectRange may have narrowed the maximum in the hints, so it is written again
        // from the widget alone.
        writeMaxSize(hints, window->maximumSize(), ratio);
        hints[0] &= ~(kAspectFlag | kBaseSizeFlag);
        // Clears fields 11 to 16, both aspects and the base size, now that their flags are gone.
        std::fill(hints.begin() + kMinAspect, hints.begin() + kBase + 2, 0u);
        return true;
    });
#else
    (void)window;
#endif
}

} // namespace qv::window
