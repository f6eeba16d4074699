#include "VtXWindow.h"

#include <algorithm>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

// The X11 headers define None, Bool, Status and more: they stay in this file.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

xcb_connection_t *xcb(void *connection) { return static_cast<xcb_connection_t *>(connection); }

// The screen's visual and the pixmap format for its depth, if its pixels are QImage's RGB32.
bool rgb32Screen(xcb_connection_t *c, int screenNumber, xcb_screen_t *out)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return false;
    const xcb_screen_t *screen = screens.data;
    if (screen->root_depth != 24)
        return false;
    bool thirtyTwoBits = false;
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24)
            thirtyTwoBits = f.data->bits_per_pixel == 32;
    if (!thirtyTwoBits)
        return false;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual)
                continue;
            *out = *screen;
            return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000
                && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
        }
    }
    return false;
}

} // namespace

std::unique_ptr<VtXWindow> VtXWindow::forWidget(QWidget *widget, std::function<void(const QRect &)> exposed)
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display())
        return nullptr;
    xcb_screen_t screen {};
    if (!rgb32Screen(x11->connection(), DefaultScreen(x11->display()), &screen))
        return nullptr;
    std::unique_ptr<VtXWindow> w(new VtXWindow);
    w->m_widget = widget;
    w->m_connection = x11->connection();
    w->m_root = screen.root;
    w->m_depth = screen.root_depth;
    w->m_exposed = std::move(exposed);
    // In 4-byte units, with BIG-REQUESTS where the server has it (Qt has asked for it already).
    w->m_maxRequestBytes = std::size_t(xcb_get_maximum_request_length(x11->connection())) * 4;
    // Graphics exposures on: a copy from a hidden part is reported, not silently left blank.
    w->m_gc = xcb_generate_id(x11->connection());
    const std::uint32_t exposures = 1;
    xcb_create_gc(x11->connection(), w->m_gc, w->m_root, XCB_GC_GRAPHICS_EXPOSURES, &exposures);
    QCoreApplication::instance()->installNativeEventFilter(w.get());
    return w;
}

VtXWindow::~VtXWindow()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_free_gc(xcb(m_connection), m_gc);
    xcb_flush(xcb(m_connection));
}

std::uint32_t VtXWindow::window() const { return std::uint32_t(m_widget->internalWinId()); }

void VtXWindow::put(const QImage &image, int lines, const QPoint &at)
{
    const std::uint32_t win = window();
    if (!win || image.isNull() || image.format() != QImage::Format_RGB32)
        return;
    const auto stride = std::size_t(image.bytesPerLine());
    // A put request is 24 bytes and its data; big images go in strips of whole lines.
    const int linesPerPut = int(std::max<std::size_t>(1, (m_maxRequestBytes - 64) / stride));
    const int height = std::min(lines, image.height());
    for (int y = 0; y < height; y += linesPerPut) {
        const int n = std::min(linesPerPut, height - y);
        xcb_put_image(xcb(m_connection), XCB_IMAGE_FORMAT_Z_PIXMAP, win, m_gc, std::uint16_t(image.width()),
            std::uint16_t(n), std::int16_t(at.x()), std::int16_t(at.y() + y), 0, m_depth,
            std::uint32_t(stride * std::size_t(n)), image.constScanLine(y));
    }
}

void VtXWindow::scrollUp(const QRect &area, int dy)
{
    const std::uint32_t win = window();
    if (!win || dy <= 0 || dy >= area.height())
        return;
    const xcb_void_cookie_t cookie = xcb_copy_area(xcb(m_connection), win, win, m_gc, std::int16_t(area.x()),
        std::int16_t(area.y() + dy), std::int16_t(area.x()), std::int16_t(area.y()),
        std::uint16_t(area.width()), std::uint16_t(area.height() - dy));
    m_scrolledPx += dy;
    m_copies.push_back({ std::uint16_t(cookie.sequence), m_scrolledPx });
    // Answers come for every copy; a bound keeps a lost one from growing the list.
    constexpr std::size_t kKeptCopies = 256;
    if (m_copies.size() > kKeptCopies)
        m_copies.pop_front();
}

void VtXWindow::flush() { xcb_flush(xcb(m_connection)); }

bool VtXWindow::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    std::uint32_t drawable = 0;
    std::uint16_t sequence = 0;
    bool last = true;
    QRect lost;
    if (type == XCB_NO_EXPOSURE) {
        const auto *e = reinterpret_cast<const xcb_no_exposure_event_t *>(event);
        drawable = e->drawable;
        sequence = e->sequence;
    } else if (type == XCB_GRAPHICS_EXPOSURE) {
        const auto *e = reinterpret_cast<const xcb_graphics_exposure_event_t *>(event);
        drawable = e->drawable;
        sequence = e->sequence;
        last = e->count == 0;
        lost = QRect(e->x, e->y, e->width, e->height);
    } else {
        return false;
    }
    if (drawable != window())
        return false;
    const auto copy = std::find_if(
        m_copies.begin(), m_copies.end(), [sequence](const Copy &c) { return c.sequence == sequence; });
    if (!lost.isEmpty()) {
        // The copies made since moved what was left unpainted further up.
        const long long since = copy == m_copies.end() ? m_widget->height() : m_scrolledPx - copy->scrolledPx;
        const int up = int(std::min<long long>(since, m_widget->height()));
        m_exposed(lost.adjusted(0, -up, 0, 0) & m_widget->rect());
    }
    if (last && copy != m_copies.end())
        m_copies.erase(m_copies.begin(), copy + 1);
    return true;
}
