// The terminal widget as the terminal window uses it: what the host's bytes leave on the screen,
// what gets painted and when, fonts and cell sizes, scrollback, selection and copy.
#include <cmath>
#include <random>

#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

#include "base/Twips.h"
#include "components/vt/VtFont.h"
#include "components/vt/VtModel.h"
#include "components/vt/VtPainter.h"
#include "components/vt/VtWidget.h"
#include "widgets/vt/VtTestUtil.h"

namespace {

// Records the region of every paint the widget receives.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget *w) { w->installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(e)->region();
        return false;
    }
};

QString describe(const VtColor &c)
{
    switch (c.kind) {
    case VtColor::Kind::Indexed:
        return QStringLiteral("i%1").arg(c.index);
    case VtColor::Kind::Rgb:
        return QStringLiteral("rgb%1,%2,%3").arg(c.r).arg(c.g).arg(c.b);
    default:
        return QStringLiteral("default");
    }
}

QString cellText(const VtCell &c)
{
    if (c.ch == VtCell::WideRight)
        return QStringLiteral("<right>");
    if (c.ch == 0 || c.ch == U' ')
        return QString();
    return QString::fromUcs4(&c.ch, 1);
}

} // namespace

class VtWidgetTest : public QObject {
    Q_OBJECT
private slots:
    void hostBytesLeaveCells_data();
    void hostBytesLeaveCells();
    void tabStopsReplaceEveryStop();
    void columnsAre80Or132AndKeepTheText();
    void clearScreenEmptiesAndHomes();
    void hostCannotSetTitleOrClipboard();
    void queriesAreAnsweredApartFromTypedText();

    void writeAfterAQuietSpellIsPaintedAtTheNextTurn();
    void burstOfWritesIsOnePaint();
    void cursorBlinksOnlyWhereItCanBeSeen();
    void onlyTheChangedRowIsRepainted();
    void scrolledPixelsShowWhatAFullPaintShows();
    void coloursArePaintedAsTheHostAsked_data();
    void coloursArePaintedAsTheHostAsked();
    void lineDrawingJoinsAcrossCells();
    void faintAndConcealedAreDrawnAsTheyRead();
    void basicColoursReadOnBlack();
    void missingGlyphsComeSizedToTheCell();
    void bellRingsOutsideControlStrings();

    void cellSizeFollowsTheFontDrawn_data();
    void cellSizeFollowsTheFontDrawn();
    void fontSettingsApplyOneAfterAnother();
    void geometryIsInTwips();

    void wheelScrollsBackAndOutputReturnsToTheBottom();
    void scrollbackIsBoundedByPages();
    void mouseDragSelectsAndCtrlShiftCCopies();
    void contextMenuCopiesTheSelection();
    void selectionCopiesCombiningMarks();
    void selectionStaysOnItsTextWhileTheScreenScrolls();
    void garbageFromTheHostNeverBreaksTheView();

    // Large writes are parsed beside the GUI thread.
    void largeWritesKeepTheirOrderWithSmallOnesAndKeys();
    void largeWritesAreAnsweredAndRungInOrder();
    void largeWritesArePaintedOnceTheyArrive();
    void widgetGoesWhileLargeWritesWait();
};

void VtWidgetTest::hostBytesLeaveCells_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("attrs");
    QTest::addColumn<QString>("fg");
    QTest::addColumn<QString>("bg");
    auto row = [](const char *name, const char *in, int r, int c, const char *text, int attrs = 0,
                   const char *fg = "default", const char *bg = "default") {
        QTest::newRow(name) << QString::fromUtf8(in) << r << c << QString::fromUtf8(text) << attrs
                            << QString::fromLatin1(fg) << QString::fromLatin1(bg);
    };
    row("cursor position", "\x1b[5;10HX", 4, 9, "X");
    row("cursor up and back", "\r\n\r\nabc\x1b[2A\x1b[2DZ", 0, 1, "Z");
    row("erase to end of line", "hello\x1b[3G\x1b[K", 0, 2, "");
    row("erase keeps what is before", "hello\x1b[3G\x1b[K", 0, 1, "e");
    row("erase display", "hello\x1b[2J", 0, 0, "");
    row("insert character", "abc\x1b[1G\x1b[@", 0, 1, "a");
    row("delete character", "abc\x1b[1G\x1b[P", 0, 0, "b");
    row("scroll region", "\x1b[2;3r\x1b[3;1Hx\n", 1, 0, "x");
    row("SGR red", "\x1b[31mR", 0, 0, "R", 0, "i1");
    row("bold brightens a basic colour", "\x1b[1;31mB", 0, 0, "B", VtAttr::Bold, "i9");
    row("256 colours", "\x1b[38;5;196mX", 0, 0, "X", 0, "i196");
    row("true colour", "\x1b[38;2;10;20;30mX", 0, 0, "X", 0, "rgb10,20,30");
    row("background", "\x1b[44mX", 0, 0, "X", 0, "default", "i4");
    row("underline and reverse", "\x1b[4;7mU", 0, 0, "U", VtAttr::Underline | VtAttr::Reverse);
    row("SGR reset", "\x1b[1;31m\x1b[0mN", 0, 0, "N");
    row("UTF-8", "\xc3\xa9t\xc3\xa9", 0, 2, "\xc3\xa9");
    row("wide character", "\xe6\xbc\xa2x", 0, 0, "\xe6\xbc\xa2");
    row("wide right half", "\xe6\xbc\xa2x", 0, 1, "<right>");
    row("after a wide character", "\xe6\xbc\xa2x", 0, 2, "x");
    row("line drawing set", "\x1b(0lqk\x1b(B", 0, 1, "\xe2\x94\x80");
    row("line drawing corner", "\x1b(0lqk\x1b(B", 0, 0, "\xe2\x94\x8c");
    row("auto-wrap", "\x1b[1;80Hab", 1, 0, "b");
}

void VtWidgetTest::hostBytesLeaveCells()
{
    QFETCH(QString, input);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QString, text);
    QFETCH(int, attrs);
    QFETCH(QString, fg);
    QFETCH(QString, bg);
    VtWidget w;
    w.setAutoWrap(true);
    w.WriteText(input);
    const VtCell &c = w.model().cell(row, col);
    QCOMPARE(cellText(c), text);
    QCOMPARE(int(c.attrs), attrs);
    QCOMPARE(describe(c.fg), fg);
    QCOMPARE(describe(c.bg), bg);
}

void VtWidgetTest::tabStopsReplaceEveryStop()
{
    VtWidget w;
    w.setTabStops(QStringLiteral("9,17,25,33,41,49,57,65,73"));
    QCOMPARE(w.TabStops(), QStringLiteral("9,17,25,33,41,49,57,65,73"));
    writeUtf8(w, "\tA\tB");
    QCOMPARE(cellText(w.model().cell(0, 8)), QStringLiteral("A"));
    QCOMPARE(cellText(w.model().cell(0, 16)), QStringLiteral("B"));
    // Entries that are no column of the screen are dropped, not guessed at.
    w.setTabStops(QStringLiteral("5, x,0,200,12"));
    QCOMPARE(w.TabStops(), QStringLiteral("5,12"));
    writeUtf8(w, "\r\n\tC");
    QCOMPARE(cellText(w.model().cell(1, 4)), QStringLiteral("C"));
}

void VtWidgetTest::columnsAre80Or132AndKeepTheText()
{
    VtWidget w;
    writeUtf8(w, "kept");
    w.setColumns(132);
    QCOMPARE(w.Columns(), 132);
    writeUtf8(w, "\x1b[1;120HZ");
    QCOMPARE(cellText(w.model().cell(0, 119)), QStringLiteral("Z"));
    w.setColumns(80);
    QCOMPARE(w.Columns(), 80);
    QCOMPARE(w.viewRowText(0), QStringLiteral("kept"));
    w.setColumns(100);
    QCOMPARE(w.Columns(), 132);
    w.setRows(30);
    QCOMPARE(w.Rows(), 30);
    w.setRows(0);
    QCOMPARE(w.Rows(), 1);
}

void VtWidgetTest::clearScreenEmptiesAndHomes()
{
    VtWidget w;
    writeUtf8(w, "one\r\ntwo\x1b[5;5H");
    w.ClearScreen();
    QCOMPARE(w.visibleText().trimmed(), QString());
    QCOMPARE(w.model().cursorRow(), 0);
    QCOMPARE(w.model().cursorCol(), 0);
    writeUtf8(w, "x");
    QCOMPARE(w.viewRowText(0), QStringLiteral("x"));
}

void VtWidgetTest::hostCannotSetTitleOrClipboard()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Telnet"));
    auto *w = new VtWidget(&window);
    QGuiApplication::clipboard()->setText(QStringLiteral("mine"));
    writeUtf8(*w, "\x1b]0;Evil title\x07\x1b]2;Evil\x1b\\\x1b]52;c;aGFja2Vk\x07ok");
    w->flushPending();
    QCOMPARE(window.windowTitle(), QStringLiteral("Telnet"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("mine"));
    QCOMPARE(w->viewRowText(0), QStringLiteral("ok"));
}

void VtWidgetTest::queriesAreAnsweredApartFromTypedText()
{
    VtWidget w;
    TypedRecorder typed(&w);
    writeUtf8(w, "\x1b[c");
    QCOMPARE(typed.answered.size(), 1);
    QVERIFY2(typed.answered.at(0).startsWith(QStringLiteral("\x1b[?")), qPrintable(typed.answered.at(0)));
    typed.answered.clear();
    writeUtf8(w, "\x1b[3;4H\x1b[6n");
    QCOMPARE(typed.answered, QStringList { QStringLiteral("\x1b[3;4R") });
    typed.answered.clear();
    writeUtf8(w, "\x05"); // no answerback set: nothing
    QCOMPARE(typed.answered, QStringList {});
    w.setAnswerback(QStringLiteral("tessaly"));
    writeUtf8(w, "\x05");
    QCOMPARE(typed.answered, QStringList { QStringLiteral("tessaly") });
    // A key is typed text, also while the server echoes and keys go out one by one.
    w.setServerEchoes(true);
    QTest::keyClicks(&w, QStringLiteral("n"));
    QCOMPARE(typed.sent, QStringList { QStringLiteral("n") });
    QCOMPARE(typed.answered, QStringList { QStringLiteral("tessaly") });
}

void VtWidgetTest::writeAfterAQuietSpellIsPaintedAtTheNextTurn()
{
    VtWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PaintRecorder paints(&w);
    QTest::qWait(40); // a quiet spell: longer than a frame since anything was painted
    paints.regions.clear();
    writeUtf8(w, "hello");
    QCOMPARE(paints.regions.size(), 0); // never inside WriteText
    // No timer to wait for: the paint is asked for at the next turn and done at the one after.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(paints.regions.size(), 1);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    // Within the frame of that paint, a further write is gathered for the frame's end, not painted
    // at once. The check holds only while the frame lasts, which a busy machine may not give it.
    writeUtf8(w, " again");
    QCoreApplication::processEvents();
    if (sinceFirst.elapsed() < 10)
        QCOMPARE(paints.regions.size(), 1);
    QTRY_COMPARE(paints.regions.size(), 2);
    QCOMPARE(w.viewRowText(0), QStringLiteral("hello again"));
}

void VtWidgetTest::burstOfWritesIsOnePaint()
{
    VtWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PaintRecorder paints(&w);
    for (int i = 0; i < 500; ++i)
        writeUtf8(w, "\x1b[32mgreen \x1b[0mtext\r\n");
    QTRY_COMPARE(paints.regions.size(), 1);
    // Whatever was waiting went out with that paint; nothing further is queued.
    QTest::qWait(80);
    QCOMPARE(paints.regions.size(), 1);
}

void VtWidgetTest::cursorBlinksOnlyWhereItCanBeSeen()
{
    QWidget window;
    auto *w = new VtWidget(&window);
    auto *other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    w->setFocus();
    QTRY_VERIFY(w->hasFocus());
    w->setCursorBlinkTenths(5);
    QVERIFY(w->cursorBlinking());

    writeUtf8(*w, "\x1b[?25l"); // the world hides the cursor
    w->flushPending();
    QVERIFY(!w->cursorBlinking());
    writeUtf8(*w, "\x1b[?25h");
    w->flushPending();
    QVERIFY(w->cursorBlinking());

    w->setCursorVisible(false);
    QVERIFY(!w->cursorBlinking());
    w->setCursorVisible(true);
    QVERIFY(w->cursorBlinking());

    for (int i = 0; i < 40; ++i)
        writeUtf8(*w, "line\r\n");
    w->flushPending();
    w->scrollView(5); // looking at the history, where no cursor is drawn
    QVERIFY(!w->cursorBlinking());
    w->scrollView(-5);
    QVERIFY(w->cursorBlinking());

    other->setFocus();
    QTRY_VERIFY(!w->cursorBlinking());
    w->setFocus();
    QTRY_VERIFY(w->cursorBlinking());
    w->setCursorBlinkTenths(0);
    QVERIFY(!w->cursorBlinking());
}

void VtWidgetTest::onlyTheChangedRowIsRepainted()
{
    VtWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    writeUtf8(w, "\x1b[6;1H");
    w.flushPending();
    PaintRecorder paints(&w);
    QCoreApplication::processEvents();
    paints.regions.clear();
    writeUtf8(w, "row five");
    QTRY_COMPARE(paints.regions.size(), 1);
    const int h = w.CellHeight();
    QCOMPARE(paints.regions.at(0).boundingRect(), QRect(0, 5 * h, w.width(), h));
}

// Lines at the bottom move the pixels already drawn instead of drawing every row again; what is
// on screen then must be what drawing the whole model afresh gives, whatever the rhythm of the
// writes and paints (one line per paint, several, a paint in the middle of a burst).
void VtWidgetTest::scrolledPixelsShowWhatAFullPaintShows()
{
    VtWidget w;
    w.setRows(10);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    writeColouredLines(w, 80, 7, 13);
    writeUtf8(w, "prompt> ");
    settlePaint(w);
    QCOMPARE(shownPixels(w), paintedPixels(w));
}

void VtWidgetTest::coloursArePaintedAsTheHostAsked_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("reverseVideo");
    QTest::addColumn<QColor>("colour");
    auto row = [](const char *name, const char *in, QColor c, bool reverse = false) {
        QTest::newRow(name) << QString::fromUtf8(in) << reverse << c;
    };
    row("screen background", "", QColor(Qt::black));
    row("basic background", "\x1b[41m ", QColor(0xe0, 0x3c, 0x3c));
    row("bright background", "\x1b[101m ", QColor(0xff, 0x55, 0x55));
    row("256-colour cube", "\x1b[48;5;21m ", QColor(0, 0, 255));
    row("256-colour grey", "\x1b[48;5;232m ", QColor(8, 8, 8));
    row("true colour", "\x1b[48;2;1;2;3m ", QColor(1, 2, 3));
    row("reverse shows the text colour", "\x1b[7m ", QColor(128, 128, 128));
    row("bold in the default colour uses the bold colour", "\x1b[1;7m ", QColor(Qt::white));
    row("reverse video screen", "", QColor(128, 128, 128), true);
}

void VtWidgetTest::coloursArePaintedAsTheHostAsked()
{
    QFETCH(QString, input);
    QFETCH(bool, reverseVideo);
    QFETCH(QColor, colour);
    VtWidget w;
    w.setBackColor(Qt::black);
    w.setForeColor(QColor(128, 128, 128));
    w.setBoldColor(Qt::white);
    w.setReverseVideo(reverseVideo);
    w.setCursorVisible(false);
    w.resize(w.sizeHint());
    w.WriteText(input);
    w.flushPending();
    const QImage image = w.grab().toImage();
    const QPoint middle(w.CellWidth() / 2, w.CellHeight() / 2);
    QCOMPARE(image.pixelColor(middle), colour);
}

void VtWidgetTest::faintAndConcealedAreDrawnAsTheyRead()
{
    VtWidget w;
    w.setBackColor(Qt::black);
    w.setForeColor(QColor(200, 100, 50));
    w.setCursorVisible(false);
    w.resize(w.sizeHint());
    // Vertical lines of the graphics set, drawn through the whole cell: normal, faint, concealed.
    writeUtf8(w, "\x1b(0x\x1b[2mx\x1b[0;8mx\x1b(B");
    w.flushPending();
    const QImage image = w.grab().toImage();
    const int x = (w.CellWidth() - std::max(1, w.CellWidth() / 8)) / 2;
    const int y = w.CellHeight() / 2;
    QCOMPARE(image.pixelColor(x, y), QColor(200, 100, 50));
    QCOMPARE(image.pixelColor(w.CellWidth() + x, y), QColor(100, 50, 25));
    QCOMPARE(image.pixelColor(2 * w.CellWidth() + x, y), QColor(Qt::black));
}

void VtWidgetTest::basicColoursReadOnBlack()
{
    // WCAG's contrast ratio against the black screen, for every colour but black itself.
    auto luminance = [](QRgb rgb) {
        auto lin = [](int c) {
            const double v = c / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(qRed(rgb)) + 0.7152 * lin(qGreen(rgb)) + 0.0722 * lin(qBlue(rgb));
    };
    for (int i = 1; i < 16; ++i) {
        const double ratio = (luminance(VtPainter::paletteRgb(i)) + 0.05) / 0.05;
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("colour %1: %2 to 1").arg(i).arg(ratio)));
    }
    QVERIFY(VtPainter::paletteRgb(4) != VtPainter::paletteRgb(12));
}

void VtWidgetTest::missingGlyphsComeSizedToTheCell()
{
    VtPainter painter;
    VtWidget w;
    painter.setFont(VtFont::make(QStringLiteral("VT220_ascii"), 16, false), &w, 0);
    QCOMPARE(&painter.glyphFont(U'A', 0), &painter.glyphFont(U'B', 0));
    for (char32_t ch : { U'\u2264', U'\u00e9', U'\u4e2d', U'\u2592' }) {
        const QFont &font = painter.glyphFont(ch, 0);
        const QFontMetricsF fm(font, &w);
        if (fm.inFontUcs4(ch) && &font == &painter.glyphFont(U'A', 0))
            continue; // the terminal's own font has it
        QVERIFY2(fm.height() <= painter.cellHeightPx() + 0.5, qPrintable(font.family()));
        QVERIFY(fm.horizontalAdvance(QLatin1Char('W')) <= painter.cellWidthPx() + 0.5);
    }
}

void VtWidgetTest::lineDrawingJoinsAcrossCells()
{
    VtWidget w;
    w.setForeColor(Qt::white);
    w.setCursorVisible(false);
    w.setLineSpacingPx(4); // glyphs alone would leave gaps between rows
    w.resize(w.sizeHint());
    writeUtf8(w, "\x1b(0x\r\nx\x1b(B");
    w.flushPending();
    const QImage image = w.grab().toImage();
    const int x = (w.CellWidth() - std::max(1, w.CellWidth() / 8)) / 2;
    for (int y : { 0, w.CellHeight() - 1, w.CellHeight(), 2 * w.CellHeight() - 1 })
        QCOMPARE(image.pixelColor(x, y), QColor(Qt::white));
}

void VtWidgetTest::bellRingsOutsideControlStrings()
{
    VtWidget w;
    QSignalSpy bells(&w, &VtWidget::bellRang);
    writeUtf8(w, "\x1b]0;a title\x07");
    QCOMPARE(bells.count(), 0);
    writeUtf8(w, "ding\x07");
    QCOMPARE(bells.count(), 1);
    w.setBellMode(2);
    writeUtf8(w, "\x07");
    QCOMPARE(bells.count(), 1);
}

void VtWidgetTest::cellSizeFollowsTheFontDrawn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("family");
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QTest::newRow("VT220_ascii stand-in") << "VT220_ascii" << 13.0 << false << "Glass TTY VT220";
    QTest::newRow("VT220_ascii large") << "VT220_ascii" << 24.0 << false << "Glass TTY VT220";
    QTest::newRow("Lucida Console stand-in") << "Lucida Console" << 9.0 << false << "DejaVu Sans Mono";
    QTest::newRow("Lucida Console bold") << "Lucida Console" << 11.0 << true << "DejaVu Sans Mono";
    QTest::newRow("an installed font is used itself")
        << "DejaVu Sans Mono" << 16.0 << false << "DejaVu Sans Mono";
    QTest::newRow("an unknown font") << "No Such Font" << 12.0 << false << fixed;
}

void VtWidgetTest::cellSizeFollowsTheFontDrawn()
{
    QFETCH(QString, name);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(QString, family);
    VtWidget w;
    w.setFontName(name);
    w.setFontBold(bold);
    w.setFontSize(points);
    QCOMPARE(w.drawnFontFamily(), family);
    QFont expected(family);
    expected.setPointSizeF(points);
    expected.setBold(bold);
    const QFontMetricsF fm(expected, &w);
    QCOMPARE(w.CellWidth(), int(std::ceil(fm.horizontalAdvance(QLatin1Char('W')) - 0.01)));
    QCOMPARE(w.CellHeight(), int(std::ceil(fm.ascent() + fm.descent())));
}

void VtWidgetTest::fontSettingsApplyOneAfterAnother()
{
    VtWidget w;
    w.setFontName(QStringLiteral("VT220_ascii"));
    w.setFontBold(false);
    w.setFontSize(11);
    const QSize small(w.CellWidth(), w.CellHeight());
    w.setFontSize(21);
    QVERIFY(w.CellWidth() > small.width());
    QVERIFY(w.CellHeight() > small.height());
    w.setFontName(QStringLiteral("Lucida Console"));
    w.setFontSize(7);
    QVERIFY(w.CellHeight() < small.height());
    QCOMPARE(w.fontName(), QStringLiteral("Lucida Console"));
    QCOMPARE(w.fontSize(), 7.0);
    const int plain = w.CellHeight();
    w.setLineSpacingPx(3);
    QCOMPARE(w.CellHeight(), plain + 3);
    w.setFontSize(-5); // nonsense is taken as the smallest size, not as a crash
    QVERIFY(w.CellWidth() >= 1);
}

void VtWidgetTest::geometryIsInTwips()
{
    QWidget parent;
    auto *w = new VtWidget(&parent);
    const QScreen *screen = Twips::screenOf(w);
    w->moveTwips(150, 300, 12450, 9000);
    QCOMPARE(w->geometry(),
        QRect(Twips::toPixelsX(150, screen), Twips::toPixelsY(300, screen), Twips::toPixelsX(12450, screen),
            Twips::toPixelsY(9000, screen)));
    QCOMPARE(w->leftTwips(), Twips::fromPixelsX(w->x(), screen));
    QCOMPARE(w->heightTwips(), Twips::fromPixelsY(w->height(), screen));
    w->setWidthTwips(3000);
    QCOMPARE(w->width(), Twips::toPixelsX(3000, screen));
    w->setHeightTwips(-10);
    QCOMPARE(w->height(), 0);
}

void VtWidgetTest::wheelScrollsBackAndOutputReturnsToTheBottom()
{
    VtWidget w;
    w.setRows(10);
    for (int i = 0; i < 40; ++i)
        writeUtf8(w, qPrintable(QStringLiteral("line %1\r\n").arg(i)));
    QCOMPARE(w.viewRowText(0), QStringLiteral("line 31"));
    QWheelEvent up(QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &up);
    QCOMPARE(w.scrollOffset(), 3);
    QCOMPARE(w.viewRowText(0), QStringLiteral("line 28"));
    w.scrollView(1000);
    QCOMPARE(w.scrollOffset(), int(w.model().scrollbackCount()));
    QCOMPARE(w.viewRowText(0), QStringLiteral("line 0"));
    writeUtf8(w, "news");
    QCOMPARE(w.scrollOffset(), 0);
    QCOMPARE(w.viewRowText(9), QStringLiteral("news"));
}

void VtWidgetTest::scrollbackIsBoundedByPages()
{
    VtWidget w;
    w.setRows(10);
    w.setScrollbackPages(2);
    for (int i = 0; i < 100; ++i)
        writeUtf8(w, "text\r\n");
    QCOMPARE(w.model().scrollbackCount(), std::size_t(20));
    w.setScrollbackPages(0);
    QCOMPARE(w.model().scrollbackCount(), std::size_t(0));
}

void VtWidgetTest::mouseDragSelectsAndCtrlShiftCCopies()
{
    VtWidget w;
    w.resize(w.sizeHint());
    writeUtf8(w, "first line\r\nsecond line");
    w.flushPending();
    const int cw = w.CellWidth(), ch = w.CellHeight();
    auto mouse = [&](QEvent::Type type, int col, int row, Qt::MouseButtons buttons) {
        const QPointF pos(col * cw + 1, row * ch + ch / 2);
        QMouseEvent e(type, pos, w.mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &e);
    };
    mouse(QEvent::MouseButtonPress, 6, 0, Qt::LeftButton);
    mouse(QEvent::MouseMove, 3, 1, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 6, 1, Qt::NoButton);
    QCOMPARE(w.selectedText(), QStringLiteral("line\nsec"));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&w, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line\nsec"));
}

void VtWidgetTest::contextMenuCopiesTheSelection()
{
    VtWidget w;
    writeUtf8(w, "take this");
    std::unique_ptr<QMenu> empty(w.createContextMenu());
    QAction *copy = empty->actions().value(0);
    QVERIFY(copy);
    QCOMPARE(copy->text(), QStringLiteral("&Copy"));
    QVERIFY(!copy->isEnabled());
    w.selectCells(0, 5, 0, 9);
    std::unique_ptr<QMenu> menu(w.createContextMenu());
    QVERIFY(menu->actions().value(0)->isEnabled());
    QGuiApplication::clipboard()->clear();
    menu->actions().value(0)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("this"));
}

// Marks that joined a base character are copied with it, from the screen and from the history.
void VtWidgetTest::selectionCopiesCombiningMarks()
{
    VtWidget w;
    w.setRows(3);
    w.setScrollbackPages(2);
    writeUtf8(w, "caf\x65\xcc\x81 \xe4\xb8\xad\r\n");
    w.selectCells(0, 0, 0, 8);
    const QString want = QStringLiteral("cafe\u0301 \u4e2d");
    QCOMPARE(w.selectedText(), want);
    writeUtf8(w, "1\r\n2\r\n3\r\n");
    QVERIFY(w.model().scrollbackCount() >= 1);
    QCOMPARE(w.selectedText(), want);
}

void VtWidgetTest::selectionStaysOnItsTextWhileTheScreenScrolls()
{
    VtWidget w;
    w.setRows(5);
    w.setScrollbackPages(1);
    writeUtf8(w, "alpha\r\nbeta\r\n");
    w.selectCells(1, 0, 1, 4);
    QCOMPARE(w.selectedText(), QStringLiteral("beta"));
    for (int i = 0; i < 4; ++i)
        writeUtf8(w, "more\r\n");
    QCOMPARE(w.selectedText(), QStringLiteral("beta"));
    // Past the scrollback the selected line is gone, and so is the selection.
    for (int i = 0; i < 10; ++i)
        writeUtf8(w, "more\r\n");
    QCOMPARE(w.selectedText(), QString());
}

// Random bytes, resizes, scrolling and selections in between, each followed by a paint: the
// painter, the view and the selection must stay inside the model whatever the host sends.
void VtWidgetTest::garbageFromTheHostNeverBreaksTheView()
{
    VtWidget w;
    w.setRows(8);
    w.setScrollbackPages(2);
    w.resize(w.sizeHint());
    std::mt19937 rng(4);
    static const char *const pieces[]
        = { "\x1b[", "\x1b]", ";", "?", "1049h", "1049l", "\xe6\xbc\xa2", "\x1b(0", "\r\n", "\x1b[2J",
              "\x1b[99;99H", "\x1b[3;5r", "\x1bM", "\x07", "\xf0\x9f\x98\x80", "\x1b[?3h" };
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        for (int i = 0; i < 40; ++i) {
            if (rng() % 3 == 0)
                bytes += pieces[rng() % (sizeof pieces / sizeof *pieces)];
            else
                bytes += char(rng() % 256);
        }
        QString text = QString::fromLatin1(bytes);
        w.WriteText(text);
        switch (rng() % 6) {
        case 0:
            w.setColumns(rng() % 2 ? 80 : 132);
            break;
        case 1:
            w.scrollView(int(rng() % 20) - 5);
            break;
        case 2:
            w.selectCells(int(rng() % 12) - 2, int(rng() % 140), int(rng() % 12) - 2, int(rng() % 140));
            break;
        case 3:
            w.setRows(1 + int(rng() % 10));
            break;
        default:
            break;
        }
        w.flushPending();
        (void)w.selectedText();
        (void)w.grab();
    }
    QVERIFY(w.model().scrollbackCount() <= std::size_t(2 * w.Rows()));
}

namespace {

// Numbered lines of coloured text, `bytes` long or a little more.
QByteArray floodLines(int first, qsizetype bytes)
{
    QByteArray out;
    for (int n = first; out.size() < bytes; ++n)
        out += "\x1b[1;3" + QByteArray::number(n % 8) + "mline " + QByteArray::number(n)
            + "\x1b[0m padding\r\n";
    return out;
}

void writeBytes(Terminal &t, const QByteArray &utf8)
{
    QString text = QString::fromUtf8(utf8);
    t.WriteText(text);
}

QStringList allLines(const VtModel &model)
{
    QStringList lines;
    VtRow line;
    for (std::size_t i = 0; i < model.scrollbackCount(); ++i) {
        model.copyScrollbackLine(i, line);
        lines << VtModel::textOf(line);
    }
    for (int r = 0; r < model.rows(); ++r)
        lines << model.rowText(r);
    return lines;
}

} // namespace

void VtWidgetTest::largeWritesKeepTheirOrderWithSmallOnesAndKeys()
{
    // The same bytes written at once into a bare model are the reference.
    const QByteArray big1 = floodLines(0, 200 * 1024);
    const QByteArray big2 = floodLines(100000, 100 * 1024);
    VtModel reference(24, 80);
    reference.setScrollbackLimit(100000);
    VtWidget w;
    w.setScrollbackPages(100000 / 24 + 1);
    reference.setScrollbackLimit(w.model().scrollbackLimit());
    QByteArray all;
    for (const QByteArray &piece : { big1, QByteArray("small one\r\n"), big2, QByteArray("tail ") }) {
        writeBytes(w, piece);
        all += piece;
    }
    // Typed with local echo: it lands after everything written before it.
    QTest::keyClicks(&w, QStringLiteral("typed"));
    all += "typed";
    reference.write(all.constData(), static_cast<std::size_t>(all.size()));
    QCOMPARE(allLines(w.model()), allLines(reference));
    QCOMPARE(w.model().cursorCol(), reference.cursorCol());
    QCOMPARE(w.pendingLine(), QStringLiteral("typed"));
}

void VtWidgetTest::largeWritesAreAnsweredAndRungInOrder()
{
    VtWidget w;
    TypedRecorder typed(&w);
    QSignalSpy bells(&w, &VtWidget::bellRang);
    writeBytes(w, floodLines(0, 64 * 1024) + "\x1b[3;4H\x1b[6n\x07");
    writeUtf8(w, "\x1b[5;6H\x1b[6n");
    // The small query's answer waits for the large one's: both come, in the order asked.
    QTRY_COMPARE(typed.answered.join(QString()), QStringLiteral("\x1b[3;4R\x1b[5;6R"));
    QCOMPARE(bells.count(), 1);
}

void VtWidgetTest::largeWritesArePaintedOnceTheyArrive()
{
    VtWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 20; ++i) {
        writeBytes(w, floodLines(i * 5000, 48 * 1024));
        (void)w.grab(); // paints whatever the model holds by now
    }
    writeBytes(w, floodLines(999000, 48 * 1024) + "last words");
    PaintRecorder paints(&w);
    QTRY_VERIFY(!paints.regions.isEmpty());
    QTRY_COMPARE(w.model().rowText(w.Rows() - 1), QStringLiteral("last words"));
    // The writer posts its notice before the model counts as settled; until the notice has been
    // handled no paint is pending yet, and the one it schedules would change the picture.
    QCoreApplication::processEvents();
    QTRY_VERIFY(!w.paintPending());
    const QImage shown = w.grab().toImage();
    w.flushPending();
    QCOMPARE(w.grab().toImage(), shown);
}

void VtWidgetTest::widgetGoesWhileLargeWritesWait()
{
    auto *w = new VtWidget;
    TypedRecorder typed(w);
    for (int i = 0; i < 8; ++i)
        writeBytes(*w, floodLines(i * 10000, 256 * 1024) + "\x1b[6n");
    delete w; // with text still queued: no hang, no late answer into a freed widget
    QCoreApplication::processEvents();
    QTest::qWait(20);
}

QTEST_MAIN(VtWidgetTest)
#include "tst_vtwidget.moc"
