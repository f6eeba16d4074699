#include <QScreen>
#include <QWidget>
#include <QtTest>

#include <memory>

#include "base/Twips.h"
#include "display/clsScrRes.h"

namespace {

// A window as ours declare it: the handle comes from hdcFor.
class HandleWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qint32 hdc READ hdc)
public:
    qint32 hdc() { return display::hdcFor(this); }
};

} // namespace

class tst_DeviceCaps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dotsPerInchAreTheEffectiveFigure();
    void sizesAndDepthComeFromTheWindowsScreen();
    void handlesAreStableAndDieWithTheirWindow();
    void realBackendHasNoModesWithoutAnXDisplay();

private:
    int wantDpi = 0;
};

void tst_DeviceCaps::initTestCase()
{
    wantDpi = qEnvironmentVariableIntValue("TESSALY_EXPECT_DPI");
    QVERIFY(wantDpi > 0);
}

void tst_DeviceCaps::dotsPerInchAreTheEffectiveFigure()
{
    HandleWindow window;
    clsScrRes res;
    QObject *asObject = &res;
    qint32 dpi = 0;
    QVERIFY(QMetaObject::invokeMethod(
        asObject, "CurrentHDPI", Q_RETURN_ARG(qint32, dpi), Q_ARG(QObject *, &window)));
    QCOMPARE(dpi, wantDpi);
    QCOMPARE(res.CurrentVDPI(&window), wantDpi);
    // Geometry stays in logical pixels, so twips per pixel keep following the logical figure.
    QCOMPARE(Twips::perPixelX(window.screen()), 1440.0 / window.screen()->logicalDotsPerInchX());
}

void tst_DeviceCaps::sizesAndDepthComeFromTheWindowsScreen()
{
    HandleWindow window;
    clsScrRes res;
    const QScreen *screen = window.screen();
    const double ratio = screen->devicePixelRatio();
    QCOMPARE(res.CurrentHRes(&window), qRound(screen->geometry().width() * ratio));
    QCOMPARE(res.CurrentVRes(&window), qRound(screen->geometry().height() * ratio));
    QCOMPARE(res.CurrentColorResolution(&window), screen->depth());
    QCOMPARE(res.CurrentColorResolutionString(&window), display::colorResolutionName(screen->depth()));
    QVERIFY(res.CurrentHRes(&window) > 0);
}

void tst_DeviceCaps::handlesAreStableAndDieWithTheirWindow()
{
    QCOMPARE(display::hdcFor(nullptr), 0);
    QCOMPARE(display::GetDeviceCaps(0, display::LOGPIXELSY), 0);
    auto first = std::make_unique<HandleWindow>();
    HandleWindow second;
    const qint32 handle = first->hdc();
    QVERIFY(handle != 0);
    QCOMPARE(first->hdc(), handle);
    QVERIFY(second.hdc() != handle);
    QCOMPARE(display::GetDeviceCaps(handle, display::LOGPIXELSY), wantDpi);
    QCOMPARE(display::GetDeviceCaps(handle, 1234), 0);

    first.reset();
    QCOMPARE(display::GetDeviceCaps(handle, display::LOGPIXELSY), 0);
    // A new window, perhaps at the same address, never inherits the old handle.
    HandleWindow third;
    QVERIFY(third.hdc() != handle);
    clsScrRes res;
    QObject stale;
    stale.setProperty("hdc", handle);
    QCOMPARE(res.CurrentHDPI(&stale), 0);
}

void tst_DeviceCaps::realBackendHasNoModesWithoutAnXDisplay()
{
    // Offscreen offers the X11 interface with a null display; it must not be used.
    clsScrRes res;
    QCOMPARE(res.AvailableDisplayModes(), qint16(0));
    QCOMPARE(res.MaxColorResolutionString(), QString());
    QCOMPARE(res.MaxHRes(), std::optional<qint32>(0));
}

QTEST_MAIN(tst_DeviceCaps)
#include "tst_DeviceCaps.moc"
