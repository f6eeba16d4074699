#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include <QAbstractNativeEventFilter>
#include <QRect>

class QImage;
class QWidget;

// The terminal's own X window, drawn by us rather than through Qt's backing store. A world's line
// is then one copy on the server (the scroll) and one image of the new rows, with no round trip;
// the backing store would copy the whole area twice on the server and wait for the server before
// painting rows it last sent through shared memory.
//
// A copy whose source was hidden (another window over the terminal) leaves part of its target
// unpainted: the server says which, and `exposed` is called with what to paint again, moved up by
// the copies made since.
class VtXWindow : public QAbstractNativeEventFilter {
public:
    // Null unless the application runs on X11 with a screen whose pixels are laid out as QImage's
    // RGB32 (24-bit TrueColor, 32 bits a pixel, least significant byte first).
    static std::unique_ptr<VtXWindow> forWidget(QWidget *widget, std::function<void(const QRect &)> exposed);
    ~VtXWindow() override;

    // The first `lines` lines of `image` (RGB32) go to the window at `at`.
    void put(const QImage &image, int lines, const QPoint &at);
    // Moves the pixels of `area` up by `dy`.
    void scrollUp(const QRect &area, int dy);
    // Sends what was queued.
    void flush();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    VtXWindow() = default;
    std::uint32_t window() const;

    QWidget *m_widget = nullptr;
    void *m_connection = nullptr; // xcb_connection_t
    std::uint32_t m_gc = 0;
    std::uint32_t m_root = 0;
    std::uint8_t m_depth = 0;
    std::size_t m_maxRequestBytes = 0;
    std::function<void(const QRect &)> m_exposed;
    // The copies not yet answered: the request's sequence number and the pixels scrolled by it
    // and the copies before it.
    struct Copy {
        std::uint16_t sequence;
        long long scrolledPx;
    };
    std::deque<Copy> m_copies;
    long long m_scrolledPx = 0;
};
