#include "FakeDisplayBackend.h"

qint32 FakeDisplayBackend::EnumDisplaySettingsA(
    const char *deviceName, quint32 modeNum, display::DEVMODE *devMode)
{
    log << QStringLiteral("Enum %1 size=%2 fields=0x%3%4")
               .arg(modeNum)
               .arg(devMode ? devMode->dmSize : 0)
               .arg(devMode ? devMode->dmFields : 0, 0, 16)
               .arg(deviceName ? QStringLiteral(" device") : QString());
    if (!devMode || (!endless && modeNum >= static_cast<quint32>(modes.size())))
        return 0;
    const Mode mode = endless ? Mode { 8, 640, 480 } : modes[static_cast<int>(modeNum)];
    devMode->dmBitsPerPel = mode.bitsPerPixel;
    devMode->dmPelsWidth = mode.widthPx;
    devMode->dmPelsHeight = mode.heightPx;
    devMode->dmDisplayFrequency = 60 + modeNum; // tells the stored copies apart
    return 1;
}

qint32 FakeDisplayBackend::GetDeviceCaps(qint32 hdc, qint32 index)
{
    log << QStringLiteral("Caps %1 %2").arg(hdc).arg(index);
    return caps.value({ hdc, index });
}

QVector<FakeDisplayBackend::Mode> FakeDisplayBackend::sameModes(int n, Mode mode)
{
    return QVector<Mode>(n, mode);
}
