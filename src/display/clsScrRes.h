#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>
#include <optional>

#include "components/system/DeviceCaps.h"
#include "components/system/DisplayBackend.h"

// Answers questions about the display. Construction lists every mode the current display device
// offers (never refreshed afterwards); the Max members and AvailableDisplayModes summarise that
// list. The Current members measure the window handed in, through its `hdc` property, at the
// moment of the call; every failure there gives 0 or the empty text and nothing else. All
// members are reachable by name: properties for the summaries, invokable functions for the rest.
class clsScrRes : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint16 MaxColorResolution READ MaxColorResolution CONSTANT)
    Q_PROPERTY(QString MaxColorResolutionString READ MaxColorResolutionString CONSTANT)
    // Invalid variants when a mode is wider (higher) than 32,767 pixels: the overflow error.
    Q_PROPERTY(QVariant MaxHRes READ maxHResVariant CONSTANT)
    Q_PROPERTY(QVariant MaxVRes READ maxVResVariant CONSTANT)
    Q_PROPERTY(qint16 AvailableDisplayModes READ AvailableDisplayModes CONSTANT)
public:
    // Stops listing at this many modes, the most whose indexes still fit 16 bits with room for
    // the array's growth; a device reporting more keeps its first ones.
    static constexpr qint16 kMaxModes = 32760;

    // The desktop's display services (XRandR and Qt's screens).
    explicit clsScrRes(QObject *parent = nullptr);
    // Another backend, e.g. a fake; it must outlive the object.
    explicit clsScrRes(display::DisplayBackend &backend, QObject *parent = nullptr);
    ~clsScrRes() override;

    // Largest bits per pixel among the modes, 0 if none.
    qint16 MaxColorResolution() const;
    // "16 Color", "256 Color", "High Color", "True Color" for exactly 4, 8, 16, 24/32; else "".
    QString MaxColorResolutionString() const;
    // Largest width (height) in pixels among the modes, 0 if none; nullopt is the overflow error
    // of a mode past 32,767 pixels.
    std::optional<qint32> MaxHRes() const;
    std::optional<qint32> MaxVRes() const;
    // Number of modes listed at construction.
    qint16 AvailableDisplayModes() const;

    // Pixels per logical inch along the screen's height (LOGPIXELSY) of objForm's screen.
    Q_INVOKABLE qint32 CurrentHDPI(QObject *objForm) const;
    // Screen width in pixels (HORZRES).
    Q_INVOKABLE qint32 CurrentHRes(QObject *objForm) const;
    // Pixels per logical inch along the screen's width (LOGPIXELSX).
    Q_INVOKABLE qint32 CurrentVDPI(QObject *objForm) const;
    // Screen height in pixels (VERTRES).
    Q_INVOKABLE qint32 CurrentVRes(QObject *objForm) const;
    // Bits per pixel of objForm's screen (BITSPIXEL).
    Q_INVOKABLE qint32 CurrentColorResolution(QObject *objForm) const;
    // The colour-depth name of CurrentColorResolution(objForm).
    Q_INVOKABLE QString CurrentColorResolutionString(QObject *objForm) const;

    // The stored array, filled elements first, then all-zero spare ones (for diagnostics).
    const QVector<display::DEVMODE> &displayModes() const { return DisplayModes; }

private:
    void enumerateModes();
    std::optional<qint32> maxPels(quint32 display::DEVMODE::*field) const;
    qint32 deviceCaps(QObject *objForm, qint32 index) const;
    QVariant maxHResVariant() const;
    QVariant maxVResVariant() const;

    std::unique_ptr<display::DisplayBackend> m_ownBackend;
    display::DisplayBackend &m_backend;
    QVector<display::DEVMODE> DisplayModes;
    qint16 DisplayModeCount = 0;
};

namespace display {
// The name of a colour depth, by exact value; "" for any value without one.
QString colorResolutionName(qint32 bitsPerPixel);
} // namespace display
