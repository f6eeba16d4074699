// The screen model against tmux, a terminal nobody here wrote: each case of a corpus of our own
// goes to a tmux pane and to the model, and the pane's cells (capture-pane -p -e) are compared
// with the model's, character, attributes and colours, and the cursor. Grouped by feature.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include "components/vt/VtModel.h"
#include "components/vt/VtText.h"

namespace {

constexpr int kRows = 10;
constexpr int kCols = 40;

struct Case {
    const char *name;
    const char *bytes;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// One cell as the reference shows it.
struct RefCell {
    QString text;
    std::uint8_t attrs = 0;
    VtColor fg, bg;
};

struct RefScreen {
    std::vector<std::vector<RefCell>> rows;
    int cursorRow = 0, cursorCol = 0;
    QString raw;
};

VtColor indexed(int i)
{
    VtColor c;
    c.kind = VtColor::Kind::Indexed;
    c.index = static_cast<std::uint8_t>(i);
    return c;
}

// The VT100 special graphics set, from its manual.
char32_t decGraphics(char32_t c)
{
    static const std::map<char32_t, char32_t> table = { { U'`', U'\u25c6' }, { U'a', U'\u2592' },
        { U'f', U'\u00b0' }, { U'g', U'\u00b1' }, { U'j', U'\u2518' }, { U'k', U'\u2510' },
        { U'l', U'\u250c' }, { U'm', U'\u2514' }, { U'n', U'\u253c' }, { U'q', U'\u2500' },
        { U't', U'\u251c' }, { U'u', U'\u2524' }, { U'v', U'\u2534' }, { U'w', U'\u252c' },
        { U'x', U'\u2502' }, { U'y', U'\u2264' }, { U'z', U'\u2265' }, { U'{', U'\u03c0' },
        { U'|', U'\u2260' }, { U'}', U'\u00a3' }, { U'~', U'\u00b7' } };
    auto found = table.find(c);
    return found == table.end() ? c : found->second;
}

// The SGR codes capture-pane writes, read independently of the model's own reader.
void applyCaptureSgr(const QString &params, RefCell &pen)
{
    const QStringList parts = params.split(QLatin1Char(';'));
    for (int k = 0; k < parts.size(); ++k) {
        const QStringList sub = parts[k].split(QLatin1Char(':'));
        const int a = sub[0].toInt();
        auto colour = [&](VtColor &c) {
            if (sub.size() > 1) {
                if (sub[1] == QLatin1String("5"))
                    c = indexed(sub[2].toInt());
                return;
            }
            if (parts.value(k + 1) == QLatin1String("5")) {
                c = indexed(parts.value(k + 2).toInt());
                k += 2;
            } else if (parts.value(k + 1) == QLatin1String("2")) {
                c.kind = VtColor::Kind::Rgb;
                c.index = 0;
                c.r = static_cast<std::uint8_t>(parts.value(k + 2).toInt());
                c.g = static_cast<std::uint8_t>(parts.value(k + 3).toInt());
                c.b = static_cast<std::uint8_t>(parts.value(k + 4).toInt());
                k += 4;
            }
        };
        static const std::map<int, std::uint8_t> on = { { 1, VtAttr::Bold }, { 2, VtAttr::Faint },
            { 3, VtAttr::Italic }, { 4, VtAttr::Underline }, { 5, VtAttr::Blink }, { 7, VtAttr::Reverse },
            { 8, VtAttr::Conceal }, { 9, VtAttr::Strike }, { 21, VtAttr::Underline } };
        if (a == 0) {
            pen = RefCell();
        } else if (on.count(a)) {
            pen.attrs |= on.at(a);
            if (a == 4 && sub.size() > 1 && sub[1] == QLatin1String("0"))
                pen.attrs &= ~VtAttr::Underline;
        } else if (a >= 30 && a <= 37) {
            pen.fg = indexed(a - 30);
        } else if (a >= 40 && a <= 47) {
            pen.bg = indexed(a - 40);
        } else if (a >= 90 && a <= 97) {
            pen.fg = indexed(a - 90 + 8);
        } else if (a >= 100 && a <= 107) {
            pen.bg = indexed(a - 100 + 8);
        } else if (a == 38) {
            colour(pen.fg);
        } else if (a == 48) {
            colour(pen.bg);
        } else if (a == 39) {
            pen.fg = VtColor();
        } else if (a == 49) {
            pen.bg = VtColor();
        }
    }
}

bool isMark(char32_t c)
{
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing
        || cat == QChar::Mark_SpacingCombining;
}

// The capture is one stream: the pen and the graphics shift carry over from line to line.
struct CaptureState {
    RefCell pen;
    bool graphics = false;
};

std::vector<RefCell> parseCaptureLine(const QString &line, CaptureState &state)
{
    std::vector<RefCell> cells;
    RefCell &pen = state.pen;
    bool &graphics = state.graphics;
    const QList<uint> cps = line.toUcs4();
    for (int i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == 0x1b && i + 1 < cps.size() && cps[i + 1] == '[') {
            int j = i + 2;
            QString params;
            while (j < cps.size() && cps[j] != 'm')
                params += QChar(static_cast<char16_t>(cps[j++]));
            applyCaptureSgr(params, pen);
            i = j;
        } else if (c == 0x0e) {
            graphics = true;
        } else if (c == 0x0f) {
            graphics = false;
        } else if (isMark(c) && !cells.empty()) {
            cells.back().text += QString::fromUcs4(&c, 1);
        } else {
            RefCell cell = pen;
            const char32_t shown = graphics ? decGraphics(c) : c;
            cell.text = QString::fromUcs4(&shown, 1);
            cells.push_back(cell);
        }
    }
    return cells;
}

// A tmux server of the test's own with one pane of kRows x kCols.
class TmuxPane {
public:
    TmuxPane()
    {
        if (!m_dir.isValid() || QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
            return;
        m_socket = m_dir.filePath(QStringLiteral("sock"));
        m_ok = tmux({ QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-x"),
                        QString::number(kCols), QStringLiteral("-y"), QString::number(kRows),
                        QStringLiteral("sleep 1000") })
                   .has_value();
    }
    ~TmuxPane()
    {
        if (m_ok)
            tmux({ QStringLiteral("kill-server") });
    }
    bool ok() const { return m_ok; }

    std::optional<RefScreen> show(const std::string &bytes)
    {
        const int n = ++m_cases;
        const QString name = QStringLiteral("case-%1.bin").arg(n);
        const QString title = QStringLiteral("done-%1").arg(n);
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
        // The title is set after everything else, so once tmux shows it the case has been read.
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        file.write(("\x1b]2;" + title.toStdString() + "\x07").c_str());
        file.close();
        if (!tmux({ QStringLiteral("respawn-pane"), QStringLiteral("-k"), QStringLiteral("-c"), m_dir.path(),
                QStringLiteral("stty -opost -echo; cat %1; exec sleep 1000").arg(name) }))
            return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (
            tmux({ QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("#{pane_title}") })
                .value_or(QString())
                .trimmed()
            != title) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const auto capture = tmux({ QStringLiteral("capture-pane"), QStringLiteral("-p"),
            QStringLiteral("-e"), QStringLiteral("-N") });
        const auto cursor = tmux({ QStringLiteral("display-message"), QStringLiteral("-p"),
            QStringLiteral("#{cursor_y} #{cursor_x}") });
        if (!capture || !cursor)
            return std::nullopt;
        RefScreen screen;
        screen.raw = *capture;
        QStringList lines = capture->split(QLatin1Char('\n'));
        CaptureState state;
        for (int r = 0; r < kRows; ++r)
            screen.rows.push_back(parseCaptureLine(lines.value(r), state));
        const QStringList pos = cursor->trimmed().split(QLatin1Char(' '));
        screen.cursorRow = pos.value(0).toInt();
        screen.cursorCol = std::min(pos.value(1).toInt(), kCols - 1);
        return screen;
    }

private:
    std::optional<QString> tmux(QStringList args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("TMUX"));
        p.setProcessEnvironment(env);
        args = QStringList { QStringLiteral("-u"), QStringLiteral("-S"), m_socket, QStringLiteral("-f"),
            QStringLiteral("/dev/null") }
            + args;
        p.start(QStringLiteral("tmux"), args);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir m_dir;
    QString m_socket;
    bool m_ok = false;
    int m_cases = 0;
};

TmuxPane &pane()
{
    static TmuxPane p;
    return p;
}

std::string describe(const QString &text, std::uint8_t attrs, const VtColor &fg, const VtColor &bg)
{
    std::ostringstream os;
    os << '"' << text.toStdString() << "\" attrs=" << int(attrs) << " fg=" << int(fg.kind) << ":"
       << int(fg.index) << "/" << int(fg.r) << "," << int(fg.g) << "," << int(fg.b) << " bg=" << int(bg.kind)
       << ":" << int(bg.index) << "/" << int(bg.r) << "," << int(bg.g) << "," << int(bg.b);
    return os.str();
}

// The first difference between the model and the pane, or empty.
std::string firstMismatch(const VtModel &m, const RefScreen &ref)
{
    for (int r = 0; r < kRows; ++r) {
        const VtRow &row = m.screenRow(r);
        const std::vector<RefCell> &want = ref.rows[static_cast<std::size_t>(r)];
        std::size_t j = 0;
        for (int c = 0; c < kCols; ++c) {
            const VtCell &cell = row[static_cast<std::size_t>(c)];
            const bool rightHalf = cell.ch == VtCell::WideRight;
            if (rightHalf && c > 0 && row[static_cast<std::size_t>(c) - 1].width == 2)
                continue;
            QString text;
            if (cell.ch == 0 || rightHalf)
                text = QStringLiteral(" ");
            else
                VtText::append(text, cell.ch);
            const std::string where = "row " + std::to_string(r) + " col " + std::to_string(c) + ": ";
            if (j >= want.size()) {
                // tmux leaves out the cells at a line's end that nothing was written to.
                if (text != QLatin1String(" "))
                    return where + "model " + describe(text, cell.attrs, cell.fg, cell.bg) + ", tmux nothing";
                continue;
            }
            const RefCell &w = want[j++];
            const bool blank = text == QLatin1String(" ");
            // Blanks are compared by what shows of them, their background; tmux erases with the
            // background alone where libvterm's screen (and so the model) keeps the whole pen.
            const bool same
                = text == w.text && cell.bg == w.bg && (blank || (cell.attrs == w.attrs && cell.fg == w.fg));
            if (!same)
                return where + "model " + describe(text, cell.attrs, cell.fg, cell.bg) + ", tmux "
                    + describe(w.text, w.attrs, w.fg, w.bg);
        }
        if (j < want.size())
            return "row " + std::to_string(r) + ": tmux has more cells than the model";
    }
    if (m.cursorRow() != ref.cursorRow || m.cursorCol() != ref.cursorCol)
        return "cursor " + std::to_string(m.cursorRow()) + "," + std::to_string(m.cursorCol()) + ", tmux "
            + std::to_string(ref.cursorRow) + "," + std::to_string(ref.cursorCol);
    return {};
}

class TmuxDifferentialTest : public testing::TestWithParam<Case> { };

TEST_P(TmuxDifferentialTest, ModelShowsWhatTmuxShows)
{
    if (!pane().ok())
        GTEST_SKIP() << "tmux is not installed or does not start";
    // Each case starts from a reset terminal.
    const std::string bytes = std::string("\x1b"
                                          "c")
        + GetParam().bytes;
    const std::optional<RefScreen> ref = pane().show(bytes);
    ASSERT_TRUE(ref.has_value()) << "tmux did not show the case";
    for (bool fast : { true, false }) {
        VtModel model(kRows, kCols);
        model.setFastPathEnabled(fast);
        model.write(bytes.data(), bytes.size());
        const std::string mismatch = firstMismatch(model, *ref);
        EXPECT_TRUE(mismatch.empty())
            << (fast ? "fast path: " : "state layer only: ") << mismatch << "\ntmux:\n"
            << ref->raw.toStdString();
    }
}

// Where tmux is known to differ from xterm (no CHT, no United Kingdom set, a repeat that stops
// at the margin or leaves a letter from beyond ASCII unrepeated, an out-of-range colour taken as
// the default), the model follows xterm: VtXtermDifferentialTest compares those with xterm
// itself, and the unit tests hold the colour.
const Case kCursor[] = {
    { "cup and relative moves", "\x1b[3;5HX\x1b[2AY\x1b[3CZ\x1b[BW\x1b[10DV" },
    { "cha vpa hpa", "\x1b[5GA\x1b[3dB\x1b[10`C" },
    { "backspace tab return", "abc\bX\tY\rZ" },
    { "tab stops set and cleared", "\x1b[3g\x1b[1;5H\x1bH\x1b[1;12H\x1bH\ra\tb\tc\x1b[1;5H\x1b[g\r\na\tb" },
    { "back tab", "\tab\x1b[Zc\x1b[Z\x1b[Zd" },
    { "cuu stops at the top margin", "\x1b[3;6r\x1b[5;1H\x1b[9AU" },
    { "cuu above the region goes to the first row", "\x1b[4;6r\x1b[2;3H\x1b[9AU" },
    { "cud stops at the bottom margin", "\x1b[3;6r\x1b[4;1H\x1b[9BD" },
    { "cud from above the region stops at its bottom", "\x1b[3;6r\x1b[1;1H\x1b[20BD" },
    { "cud below the region goes to the last row", "\x1b[3;6r\x1b[8;1H\x1b[20BD" },
    { "cpl and cnl stop at the margins", "\x1b[3;6r\x1b[5;4H\x1b[9FP\x1b[9EN" },
    { "cuu at the margin ends a pending wrap",
        "\x1b[3;6r\x1b[3;1Hxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\x1b[AZ" },
    { "origin mode", "\x1b[3;6r\x1b[?6h\x1b[1;1HO\x1b[20;1HP\x1b[?6l" },
};

const Case kWrap[] = {
    { "pending wrap then text", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxb" },
    { "pending wrap then return", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\rb" },
    { "no autowrap", "\x1b[?7lxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxyyyyb" },
    { "wide character at the margin", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\xe4\xb8\xad" },
    { "wrap at the bottom scrolls", "1\x1b[10;1Hxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxyz" },
    { "line feed at the bottom", "top\x1b[10;1Hbottom\n\nz" },
};

const Case kEdit[] = {
    { "erase to end of line", "abcdef\x1b[1;3H\x1b[K" },
    { "erase to start of line", "abcdef\x1b[1;3H\x1b[1K" },
    { "erase line", "abcdef\x1b[1;3H\x1b[2K" },
    { "erase below", "l1\r\nl2\r\nl3\x1b[2;2H\x1b[J" },
    { "erase above", "l1\r\nl2\r\nl3\x1b[2;2H\x1b[1J" },
    { "erase characters", "abcdef\r\x1b[2X" },
    { "insert characters", "abcdef\r\x1b[2@" },
    { "delete characters", "abcdef\r\x1b[2P" },
    { "insert line in a region", "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[2;1H\x1b[L\x1b[r" },
    { "delete line in a region", "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[2;1H\x1b[2M\x1b[r" },
    { "insert mode", "abc\r\x1b[4hXY\x1b[4lZ" },
    { "screen alignment", "\x1b#8" },
    { "column mode erases, resets the margins and homes", "abc\r\ndef\x1b[3;5r\x1b[4;2H\x1b[?3lX\n\n\n\ny" },
    { "coloured erase keeps the background", "ab\x1b[44m\x1b[1;2H\x1b[1X\x1b[0m" },
};

const Case kScroll[] = {
    { "scroll up and down", "1\r\n2\r\n3\x1b[S\x1b[2;1Hx\x1b[2T" },
    { "index at the bottom",
        "top\x1b[10;1Hx\x1b"
        "Dy" },
    { "reverse index at the top", "top\x1b[1;1H\x1bMnew" },
    { "next line",
        "a\x1b"
        "Eb" },
    { "scroll region", "0\r\n1\r\n2\r\n3\r\n4\x1b[2;4r\x1b[4;1Hx\ny\nz\x1b[r" },
    { "scroll up inside a region", "0\r\n1\r\n2\r\n3\r\n4\x1b[2;4r\x1b[S\x1b[r" },
};

const Case kCharsets[] = {
    { "line drawing frame", "\x1b(0lqqk\r\nx  x\r\nmqqj\x1b(B" },
    { "tees and cross", "\x1b(0tuvwn\x1b(B" },
    { "y and z are less and greater or equal", "\x1b(0yz\x1b(Byz" },
    { "symbols", "\x1b(0`afg~{|}\x1b(B" },
    { "shift out to G1", "\x1b)0a\x0eq\x0fq" },
    { "decrc restores G0",
        "\x1b(0\x1b"
        "7\x1b(B\x1b"
        "8qqq\x1b(B" },
    { "decrc restores the shift",
        "\x1b)0\x0e\x1b"
        "7\x0f\x1b"
        "8q\x0fq" },
};

const Case kSaveRestore[] = {
    { "csi s and csi u", "\x1b[3;5Hs\x1b[s\x1b[1;1Hq\x1b[uS" },
    { "decsc and decrc cursor",
        "\x1b[3;5H\x1b"
        "7\x1b[1;1H\x1b"
        "8X" },
    { "decrc restores the pen",
        "\x1b[1;31m\x1b"
        "7\x1b[0m\x1b"
        "8X" },
    { "decrc restores faint",
        "\x1b[2m\x1b"
        "7\x1b[0m\x1b"
        "8X" },
    { "alternate screen and back", "main\x1b[?1049halt\x1b[?1049lX" },
};

const Case kRepeat[] = {
    { "repeat the last character", "ab\x1b[5bc" },
    { "repeat up to the margin", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\x1b[5b" },
    { "repeat after a control does nothing", "a\r\n\x1b[3bX" },
    { "repeat of line drawing", "\x1b(0q\x1b[5b\x1b(B" },
    { "repeat keeps the pen", "\x1b[31mr\x1b[3b" },
    { "repeat after a wide character or a mark does nothing", "\xe4\xb8\xad\x1b[2bx\r\ne\xcc\x81\x1b[2by" },
};

const Case kUtf8[] = {
    { "combining mark", "e\xcc\x81x" },
    { "two combining marks",
        "a\xcc\x81\xcc\xa3"
        "b" },
    { "wide characters", "\xe4\xb8\xad\xe6\x96\x87x" },
    { "left half of a wide character overwritten", "\xe4\xb8\xad\ra" },
    { "right half of a wide character overwritten", "\xe4\xb8\xad\x1b[2Gb" },
    { "accented letters", "caf\xc3\xa9 na\xc3\xafve" },
    { "emoji", "\xf0\x9f\x98\x80x" },
};

const Case kAttributes[] = {
    { "bold faint italic underline", "\x1b[1mB\x1b[0m\x1b[2mF\x1b[0m\x1b[3mI\x1b[0m\x1b[4mU\x1b[0m" },
    { "blink reverse concealed strike", "\x1b[5mb\x1b[7mr\x1b[8mc\x1b[9ms\x1b[0m" },
    { "attributes off one by one",
        "\x1b[1;2;3;4;5;7;8;9mA\x1b[22mB\x1b[23mC\x1b[24mD\x1b[25mE\x1b[27mF\x1b[28mG\x1b[29mH" },
    { "underline styles", "\x1b[4:3mx\x1b[4:0my\x1b[21mz" },
    { "reset by an empty sgr", "\x1b[1;31mx\x1b[my" },
    { "many codes in one", "\x1b[1;2;3;4;5;7;9;31;42;0;1mx" },
};

const Case kColours[] = {
    { "basic colours", "\x1b[31;42mx\x1b[37;40my\x1b[0m" },
    { "bright colours", "\x1b[91;102mx\x1b[97;100my" },
    { "256 colours", "\x1b[38;5;196;48;5;22mx\x1b[38;5;3my" },
    { "true colour", "\x1b[38;2;10;200;30;48;2;1;2;3mx" },
    { "true colour, colon form", "\x1b[38:2::10:20:30mx\x1b[48:2::40:50:60my" },
    { "256 colours, colon form", "\x1b[38:5:100mx\x1b[48:5:200my" },
    { "bold keeps its colour", "\x1b[1;31mx" },
    { "default colours", "\x1b[31;44mx\x1b[39;49my" },
    { "unfinished colour", "\x1b[31m\x1b[1;38mx\x1b[48;5my" },
};

const Case kControls[] = {
    { "bell and delete do nothing",
        "a\x07"
        "b\x7f"
        "c" },
    { "osc title not shown",
        "a\x1b]0;title\x07"
        "b\x1b]2;other\x1b\\c" },
    { "dcs not shown", "a\x1bPq#0\x1b\\b" },
    { "reset",
        "abc\x1b"
        "cX" },
};

INSTANTIATE_TEST_SUITE_P(Cursor, TmuxDifferentialTest, testing::ValuesIn(kCursor));
INSTANTIATE_TEST_SUITE_P(Wrap, TmuxDifferentialTest, testing::ValuesIn(kWrap));
INSTANTIATE_TEST_SUITE_P(Edit, TmuxDifferentialTest, testing::ValuesIn(kEdit));
INSTANTIATE_TEST_SUITE_P(Scroll, TmuxDifferentialTest, testing::ValuesIn(kScroll));
INSTANTIATE_TEST_SUITE_P(Charsets, TmuxDifferentialTest, testing::ValuesIn(kCharsets));
INSTANTIATE_TEST_SUITE_P(SaveRestore, TmuxDifferentialTest, testing::ValuesIn(kSaveRestore));
INSTANTIATE_TEST_SUITE_P(Repeat, TmuxDifferentialTest, testing::ValuesIn(kRepeat));
INSTANTIATE_TEST_SUITE_P(Utf8, TmuxDifferentialTest, testing::ValuesIn(kUtf8));
INSTANTIATE_TEST_SUITE_P(Attributes, TmuxDifferentialTest, testing::ValuesIn(kAttributes));
INSTANTIATE_TEST_SUITE_P(Colours, TmuxDifferentialTest, testing::ValuesIn(kColours));
INSTANTIATE_TEST_SUITE_P(Controls, TmuxDifferentialTest, testing::ValuesIn(kControls));

} // namespace
