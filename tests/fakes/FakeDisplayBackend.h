#pragma once

#include <QHash>
#include <QStringList>
#include <QVector>

#include "components/system/DisplayBackend.h"

// Display services from a table: modes handed out in order, capabilities per handle and index.
class FakeDisplayBackend : public display::DisplayBackend {
public:
    struct Mode {
        quint32 bitsPerPixel;
        quint32 widthPx;
        quint32 heightPx;
    };
    qint32 EnumDisplaySettingsA(const char *deviceName, quint32 modeNum, display::DEVMODE *devMode) override;
    qint32 GetDeviceCaps(qint32 hdc, qint32 index) override;

    // n modes of the same size and depth.
    static QVector<Mode> sameModes(int n, Mode mode = { 32, 1024, 768 });

    QVector<Mode> modes;
    bool endless = false; // every mode number succeeds
    QHash<QPair<qint32, qint32>, qint32> caps; // (hdc, index) -> value; 0 for the rest
    QStringList log; // "Enum 0 size=124 fields=0x1c0000", "Caps 7 90"
};
