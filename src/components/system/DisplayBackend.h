#pragma once

#include <QtGlobal>

#include <type_traits>

namespace display {

// One display mode in the 124-byte record layout the rest of the class expects: packed by the
// natural alignment of its fields, ANSI names. Only dmBitsPerPel, dmPelsWidth and dmPelsHeight
// are read back; the rest is kept as the backend filled it in.
struct DEVMODE {
    char dmDeviceName[32];
    quint16 dmSpecVersion;
    quint16 dmDriverVersion;
    quint16 dmSize;
    quint16 dmDriverExtra;
    quint32 dmFields;
    // Printer fields, unused by displays but part of the record.
    qint16 dmOrientation;
    qint16 dmPaperSize;
    qint16 dmPaperLength;
    qint16 dmPaperWidth;
    qint16 dmScale;
    qint16 dmCopies;
    qint16 dmDefaultSource;
    qint16 dmPrintQuality;
    qint16 dmColor;
    qint16 dmDuplex;
    qint16 dmYResolution;
    qint16 dmTTOption;
    qint16 dmCollate;
    char dmFormName[32];
    quint16 dmLogPixels;
    quint32 dmBitsPerPel;
    quint32 dmPelsWidth;
    quint32 dmPelsHeight;
    quint32 dmDisplayFlags;
    quint32 dmDisplayFrequency;
};
static_assert(sizeof(DEVMODE) == 124, "the mode record must keep its 124-byte layout");
static_assert(std::is_trivially_copyable_v<DEVMODE>, "mode records are copied as bytes");

constexpr quint32 DM_BITSPERPEL = 0x00040000;
constexpr quint32 DM_PELSWIDTH = 0x00080000;
constexpr quint32 DM_PELSHEIGHT = 0x00100000;
constexpr quint32 DM_DISPLAYFLAGS = 0x00200000;
constexpr quint32 DM_DISPLAYFREQUENCY = 0x00400000;
constexpr quint32 DM_INTERLACED = 0x00000002;

// Device capability indexes understood by GetDeviceCaps.
constexpr qint32 HORZRES = 8;
constexpr qint32 VERTRES = 10;
constexpr qint32 BITSPIXEL = 12;
constexpr qint32 LOGPIXELSX = 88;
constexpr qint32 LOGPIXELSY = 90;

// The two display services clsScrRes is built on, with the shapes of the calls it was written
// against so that the class reads as its algorithm.
class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // Fills *devMode with mode number modeNum (from 0) of the current display device when
    // deviceName is null; returns non-zero on success and 0 past the last mode or on failure.
    // A call for mode 0 takes a fresh look at the device; later numbers read that snapshot.
    virtual qint32 EnumDisplaySettingsA(const char *deviceName, quint32 modeNum, DEVMODE *devMode) = 0;
    // One capability (index above) of the screen behind hdc; 0 for an unknown handle or index.
    virtual qint32 GetDeviceCaps(qint32 hdc, qint32 index) = 0;
};

} // namespace display
