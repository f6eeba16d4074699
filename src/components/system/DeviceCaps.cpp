#include "DeviceCaps.h"

#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <limits>

#include "base/Rounding.h"
#include "components/system/DisplayBackend.h"

namespace display {
namespace {

    // Handles are small positive numbers, never reused while the program runs, so a handle kept
    // past its window's end can only miss, never measure a different window.
    struct HandleTable {
        QHash<qint32, QPointer<QWidget>> windows;
        QHash<const QWidget *, qint32> handles;
        qint32 next = 1;
    };

    // Never freed: a window outliving main() still finds the table when it is destroyed.
    HandleTable &table()
    {
        static auto *instance = new HandleTable;
        return *instance;
    }

    qint32 rounded(double value) { return static_cast<qint32>(roundHalfEven(value)); }

} // namespace

qint32 hdcFor(QWidget *window)
{
    if (!window)
        return 0;
    HandleTable &t = table();
    const auto found = t.handles.constFind(window);
    if (found != t.handles.constEnd())
        return found.value();
    if (t.next == std::numeric_limits<qint32>::max())
        return 0;
    const qint32 handle = t.next++;
    t.windows.insert(handle, window);
    t.handles.insert(window, handle);
    // The table must forget the window before another one can be built at the same address.
    QObject::connect(window, &QObject::destroyed, [handle, window] {
        table().windows.remove(handle);
        table().handles.remove(window);
    });
    return handle;
}

QScreen *screenForHdc(qint32 hdc)
{
    const QWidget *window = table().windows.value(hdc);
    if (!window)
        return nullptr;
    if (window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

qint32 screenCaps(const QScreen *screen, qint32 index)
{
    if (!screen)
        return 0;
    const double ratio = screen->devicePixelRatio();
    switch (index) {
    case HORZRES:
        return rounded(screen->geometry().width() * ratio);
    case VERTRES:
        return rounded(screen->geometry().height() * ratio);
    case BITSPIXEL:
        return screen->depth();
    case LOGPIXELSX:
        return rounded(screen->logicalDotsPerInchX() * ratio);
    case LOGPIXELSY:
        return rounded(screen->logicalDotsPerInchY() * ratio);
    default:
        return 0;
    }
}

qint32 GetDeviceCaps(qint32 hdc, qint32 index) { return screenCaps(screenForHdc(hdc), index); }

} // namespace display
