#include "clsScrRes.h"

#include <limits>

#include "components/system/XrandrBackend.h"

namespace {

constexpr int kFirstModeSlots = 11; // indexes 0 to 10
constexpr int kGrowthStep = 10;

bool fits16(qint64 value)
{
    return value >= std::numeric_limits<qint16>::min() && value <= std::numeric_limits<qint16>::max();
}

} // namespace

namespace display {

QString colorResolutionName(qint32 bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 4:
        return QStringLiteral("16 Color");
    case 8:
        return QStringLiteral("256 Color");
    case 16:
        return QStringLiteral("High Color");
    case 24:
    case 32:
        return QStringLiteral("True Color");
    default:
        return QString();
    }
}

} // namespace display

clsScrRes::clsScrRes(QObject *parent)
    : QObject(parent)
    , m_ownBackend(std::make_unique<display::XrandrBackend>())
    , m_backend(*m_ownBackend)
{
    enumerateModes();
}

clsScrRes::clsScrRes(display::DisplayBackend &backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
{
    enumerateModes();
}

clsScrRes::~clsScrRes() = default;

void clsScrRes::enumerateModes()
{
    DisplayModes.resize(kFirstModeSlots);
    display::DEVMODE working {};
    working.dmSize = sizeof working;
    working.dmFields = display::DM_BITSPERPEL | display::DM_PELSWIDTH | display::DM_PELSHEIGHT;
    qint16 i = 0;
    // Later requests see the record as the previous one left it, as the service expects.
    while (
        static_cast<qint16>(m_backend.EnumDisplaySettingsA(nullptr, static_cast<quint32>(i), &working)) > 0) {
        if (i % kGrowthStep == 0)
            DisplayModes.resize(i + kGrowthStep + 1);
        DisplayModes[i] = working;
        ++i;
        if (i == kMaxModes)
            break;
    }
    DisplayModeCount = i;
}

qint16 clsScrRes::MaxColorResolution() const
{
    qint16 best = 0;
    for (int i = 0; i < DisplayModeCount; ++i) {
        // The low half of the field is the depth, read as a signed 16-bit number.
        const auto bits = static_cast<qint16>(DisplayModes[i].dmBitsPerPel & 0xFFFFu);
        if (bits > best)
            best = bits;
    }
    return best;
}

QString clsScrRes::MaxColorResolutionString() const
{
    return display::colorResolutionName(MaxColorResolution());
}

std::optional<qint32> clsScrRes::maxPels(quint32 display::DEVMODE::*field) const
{
    qint16 best = 0;
    for (int i = 0; i < DisplayModeCount; ++i) {
        const auto pels = static_cast<qint32>(DisplayModes[i].*field);
        if (!fits16(pels))
            return std::nullopt;
        if (pels > best)
            best = static_cast<qint16>(pels);
    }
    return best;
}

std::optional<qint32> clsScrRes::MaxHRes() const { return maxPels(&display::DEVMODE::dmPelsWidth); }

std::optional<qint32> clsScrRes::MaxVRes() const { return maxPels(&display::DEVMODE::dmPelsHeight); }

qint16 clsScrRes::AvailableDisplayModes() const { return DisplayModeCount; }

qint32 clsScrRes::deviceCaps(QObject *objForm, qint32 index) const
{
    if (!objForm)
        return 0;
    const QVariant hdc = objForm->property("hdc");
    bool ok = false;
    const qint64 handle = hdc.toLongLong(&ok);
    // A handle is a 32-bit number; anything else is no handle at all.
    if (!ok || handle < std::numeric_limits<qint32>::min() || handle > std::numeric_limits<qint32>::max())
        return 0;
    return m_backend.GetDeviceCaps(static_cast<qint32>(handle), index);
}

qint32 clsScrRes::CurrentHDPI(QObject *objForm) const { return deviceCaps(objForm, display::LOGPIXELSY); }

qint32 clsScrRes::CurrentHRes(QObject *objForm) const { return deviceCaps(objForm, display::HORZRES); }

qint32 clsScrRes::CurrentVDPI(QObject *objForm) const { return deviceCaps(objForm, display::LOGPIXELSX); }

qint32 clsScrRes::CurrentVRes(QObject *objForm) const { return deviceCaps(objForm, display::VERTRES); }

qint32 clsScrRes::CurrentColorResolution(QObject *objForm) const
{
    return deviceCaps(objForm, display::BITSPIXEL);
}

QString clsScrRes::CurrentColorResolutionString(QObject *objForm) const
{
    // The depth passes through 16 bits on its way to the name; one that does not fit has none.
    const qint32 bits = CurrentColorResolution(objForm);
    return fits16(bits) ? display::colorResolutionName(bits) : QString();
}

QVariant clsScrRes::maxHResVariant() const
{
    const auto value = MaxHRes();
    return value ? QVariant(*value) : QVariant();
}

QVariant clsScrRes::maxVResVariant() const
{
    const auto value = MaxVRes();
    return value ? QVariant(*value) : QVariant();
}
