#include "XrandrBackend.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "base/Rounding.h"
#include "components/system/DeviceCaps.h"

Q_LOGGING_CATEGORY(lcXrandr, "tessaly.display.xrandr", QtWarningMsg)

namespace display {
namespace {

    using Resources = std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)>;
    using OutputInfo = std::unique_ptr<XRROutputInfo, decltype(&XRRFreeOutputInfo)>;

    // Qt's own connection, or null: the offscreen and Wayland platforms have no X display, and
    // under offscreen the X11 interface exists with a null display that Xlib would dereference.
    Display *qtDisplay()
    {
        if (!qGuiApp)
            return nullptr;
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 ? x11->display() : nullptr;
    }

    bool hasOutputModes(Display *dpy)
    {
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor))
            return false;
        // Modes per output arrived with version 1.2.
        return major > 1 || (major == 1 && minor >= 2);
    }

    const XRRModeInfo *findMode(const XRRScreenResources &res, RRMode id)
    {
        for (int i = 0; i < res.nmode; ++i) {
            if (res.modes[i].id == id)
                return &res.modes[i];
        }
        return nullptr;
    }

    quint32 refreshHz(const XRRModeInfo &mode)
    {
        double lines = mode.vTotal;
        if (mode.modeFlags & RR_DoubleScan)
            lines *= 2;
        if (mode.modeFlags & RR_Interlace)
            lines /= 2;
        if (mode.hTotal == 0 || lines <= 0)
            return 0;
        return static_cast<quint32>(roundHalfEven(double(mode.dotClock) / (mode.hTotal * lines)));
    }

    // The primary output when the server names one that is connected, else every connected output.
    std::vector<RROutput> chosenOutputs(Display *dpy, Window root, const XRRScreenResources &res)
    {
        std::vector<RROutput> connected;
        const RROutput primary = XRRGetOutputPrimary(dpy, root);
        for (int i = 0; i < res.noutput; ++i) {
            OutputInfo info(XRRGetOutputInfo(dpy, const_cast<XRRScreenResources *>(&res), res.outputs[i]),
                XRRFreeOutputInfo);
            if (!info || info->connection == RR_Disconnected)
                continue;
            if (res.outputs[i] == primary)
                return { primary };
            connected.push_back(res.outputs[i]);
        }
        return connected;
    }

    void appendOutputModes(Display *dpy, const XRRScreenResources &res, RROutput output, quint32 depth,
        std::set<RRMode> &seen, std::vector<XrandrBackend::Mode> &modes)
    {
        OutputInfo info(
            XRRGetOutputInfo(dpy, const_cast<XRRScreenResources *>(&res), output), XRRFreeOutputInfo);
        if (!info)
            return;
        for (int m = 0; m < info->nmode; ++m) {
            const XRRModeInfo *mode = findMode(res, info->modes[m]);
            if (!mode || !seen.insert(mode->id).second)
                continue;
            XrandrBackend::Mode entry {};
            entry.bitsPerPixel = depth;
            entry.widthPx = mode->width;
            entry.heightPx = mode->height;
            entry.refreshHz = refreshHz(*mode);
            entry.interlaced = (mode->modeFlags & RR_Interlace) != 0;
            std::strncpy(entry.outputName, info->name ? info->name : "", sizeof entry.outputName - 1);
            modes.push_back(entry);
        }
    }

    std::vector<XrandrBackend::Mode> readModes()
    {
        std::vector<XrandrBackend::Mode> modes;
        Display *dpy = qtDisplay();
        if (!dpy || !hasOutputModes(dpy)) {
            qCDebug(lcXrandr, "no X display with XRandR 1.2: no display modes");
            return modes;
        }
        const int screen = DefaultScreen(dpy);
        const Window root = RootWindow(dpy, screen);
        const auto depth = static_cast<quint32>(DefaultDepth(dpy, screen));
        Resources res(XRRGetScreenResourcesCurrent(dpy, root), XRRFreeScreenResources);
        if (!res)
            return modes;
        std::set<RRMode> seen;
        for (RROutput output : chosenOutputs(dpy, root, *res))
            appendOutputModes(dpy, *res, output, depth, seen, modes);
        return modes;
    }

} // namespace

qint32 XrandrBackend::EnumDisplaySettingsA(const char *deviceName, quint32 modeNum, DEVMODE *devMode)
{
    // Only the current device is known by name here.
    if (deviceName || !devMode)
        return 0;
    if (modeNum == 0)
        m_modes = readModes();
    if (modeNum >= m_modes.size())
        return 0;
    const Mode &mode = m_modes[modeNum];
    std::memcpy(devMode->dmDeviceName, mode.outputName, sizeof devMode->dmDeviceName);
    devMode->dmFields |= DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
    devMode->dmBitsPerPel = mode.bitsPerPixel;
    devMode->dmPelsWidth = mode.widthPx;
    devMode->dmPelsHeight = mode.heightPx;
    devMode->dmDisplayFlags = mode.interlaced ? DM_INTERLACED : 0;
    devMode->dmDisplayFrequency = mode.refreshHz;
    return 1;
}

qint32 XrandrBackend::GetDeviceCaps(qint32 hdc, qint32 index) { return display::GetDeviceCaps(hdc, index); }

} // namespace display
