#include "window/NativeWindowBackground.h"

#include <QColor>
#include <QGuiApplication>
#include <QWidget>

#if QV_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#endif

namespace qv::window {

void setNativeWindowBackground(QWidget* window, const QColor& color)
{
#if QV_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Asking for the id would create the native window early.
    if (!x11 || !x11->connection() || !window || !window->testAttribute(Qt::WA_WState_Created) || !color.isValid())
        return;
    xcb_connection_t* connection = x11->connection();
    // Qt's windows use a TrueColor visual: the pixel is the colour's RGB.
    const uint32_t pixel = uint32_t(color.rgb()) & 0xffffffu;
    xcb_change_window_attributes(connection, xcb_window_t(window->winId()), XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(connection);
#else
    (void)window, (void)color;
#endif
}

} // namespace qv::window
