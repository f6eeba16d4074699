#pragma once

#include <vector>

#include "components/system/DisplayBackend.h"

namespace display {

// The desktop's display services: modes from XRandR over Qt's own X connection, capabilities
// from Qt's screen metrics. Anywhere but a live X11 session (the offscreen platform included)
// the mode list is empty; capabilities still answer from whatever screens Qt has.
class XrandrBackend final : public DisplayBackend {
public:
    qint32 EnumDisplaySettingsA(const char *deviceName, quint32 modeNum, DEVMODE *devMode) override;
    qint32 GetDeviceCaps(qint32 hdc, qint32 index) override;

    struct Mode {
        quint32 bitsPerPixel;
        quint32 widthPx;
        quint32 heightPx;
        quint32 refreshHz;
        bool interlaced;
        char outputName[32];
    };

private:
    std::vector<Mode> m_modes; // the snapshot taken by the last request for mode 0
};

} // namespace display
