#include <gtest/gtest.h>

#include <random>

#include "PrintTo.h"
#include "components/vt/VtLineEditor.h"
#include "components/vt/VtModel.h"

namespace {

// The editor's bytes go into the real screen model, as the widget's local echo does.
struct Screen {
    VtModel model;
    VtLineEditor editor;

    Screen(int rows, int cols)
        : model(rows, cols)
    {
    }
    void world(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        model.write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        editor.forgetShown();
    }
    void echo(const QByteArray &bytes)
    {
        model.write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    // One edit: a token in angle brackets names a key, anything else is typed.
    void apply(const QString &op)
    {
        editor.setScreen(model.cursorCol(), model.cols());
        if (op == QLatin1String("<L>"))
            echo(editor.left());
        else if (op == QLatin1String("<R>"))
            echo(editor.right());
        else if (op == QLatin1String("<Home>"))
            echo(editor.home());
        else if (op == QLatin1String("<End>"))
            echo(editor.end());
        else if (op == QLatin1String("<Del>"))
            echo(editor.deleteForward());
        else if (op == QLatin1String("<BS>"))
            echo(editor.backspace());
        else if (op == QLatin1String("<Up>"))
            echo(editor.previous());
        else if (op == QLatin1String("<Down>"))
            echo(editor.next());
        else if (op == QLatin1String("<Enter>")) {
            QByteArray bytes;
            sent << editor.take(bytes);
            echo(bytes);
        } else
            echo(editor.insert(op));
    }
    QString rows() const
    {
        QStringList out;
        for (int r = 0; r < model.rows(); ++r)
            out << model.rowText(r);
        while (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out.join(QLatin1Char('|'));
    }
    QStringList sent;
};

QStringList ops(const char *text)
{
    QStringList out;
    QString s = QString::fromUtf8(text);
    while (!s.isEmpty()) {
        const qsizetype end = s.startsWith(QLatin1Char('<')) ? s.indexOf(QLatin1Char('>')) + 1 : 1;
        const qsizetype take = end > 0 ? end : 1;
        // Typed characters stay whole: a surrogate pair is one key.
        const qsizetype n = take == 1 && s.at(0).isHighSurrogate() ? 2 : take;
        out << s.left(n);
        s.remove(0, n);
    }
    return out;
}

struct EditCase {
    const char *name;
    int cols;
    const char *prompt;
    const char *keys;
    const char *screen; // rows joined by '|', trailing empty rows dropped
    int cursorRow, cursorCol;
    const char *line;
};

class LineEditing : public testing::TestWithParam<EditCase> { };

TEST_P(LineEditing, ShowsTheLineAndPutsTheCursorInIt)
{
    const EditCase &c = GetParam();
    Screen s(6, c.cols);
    s.world(QString::fromUtf8(c.prompt));
    for (const QString &op : ops(c.keys))
        s.apply(op);
    EXPECT_EQ(s.rows(), QString::fromUtf8(c.screen));
    EXPECT_EQ(s.model.cursorRow(), c.cursorRow);
    EXPECT_EQ(s.model.cursorCol(), c.cursorCol);
    EXPECT_EQ(s.editor.line(), QString::fromUtf8(c.line));
}

INSTANTIATE_TEST_SUITE_P(Cases, LineEditing,
    testing::Values(EditCase { "typing", 20, "> ", "look", "> look", 0, 6, "look" },
        EditCase { "insert in the middle", 20, "> ", "lok<L><L>o", "> look", 0, 4, "look" },
        EditCase { "home and end", 20, "> ", "ook<Home>l<End>!", "> look!", 0, 7, "look!" },
        EditCase { "delete and backspace", 20, "", "abcd<L><L><Del><BS>", "ad", 0, 1, "ad" },
        EditCase { "delete at the end and backspace at the start do nothing", 20, "", "ab<Del><Home><BS>",
            "ab", 0, 0, "ab" },
        EditCase { "left and right stop at the ends", 20, "", "ab<L><L><L><R><R><R>c", "abc", 0, 3, "abc" },
        EditCase { "wraps across rows and edits back", 8, "> ", "abcdefghij<Home>X", "> Xabcde|fghij", 0, 3,
            "Xabcdefghij" },
        EditCase { "end exactly at the row's end", 8, "> ", "abcdef", "> abcdef", 0, 7, "abcdef" },
        EditCase { "moving back to the end at the row's end", 8, "> ", "abcdef<Home><End>g", "> abcdef|g", 1,
            1, "abcdefg" },
        EditCase { "shortening across a row clears the rest", 8, "> ", "abcdefghij<Home><Del><Del><Del><Del>",
            "> efghij", 0, 2, "efghij" },
        EditCase {
            "wide characters", 20, "", "a\u6f22b<L><L>\u5b57", "a\u5b57\u6f22b", 0, 3, "a\u5b57\u6f22b" },
        EditCase { "a wide character does not start in the last cell", 6, "", "abcde\u6f22<Home>x",
            "xabcde|\u6f22", 0, 1, "xabcde\u6f22" },
        EditCase { "a character outside the BMP moves as one", 20, "", "a\U0001F409b<L><L><BS>",
            "\U0001F409b", 0, 0, "\U0001F409b" },
        EditCase { "a combining mark goes with its letter", 20, "", "e\u0301x<L><L><Del>", "x", 0, 0, "x" },
        EditCase { "tab shows as a blank and is kept", 20, "", "a\tb", "a b", 0, 3, "a\tb" },
        EditCase { "enter from the middle leaves the line whole", 20, "> ", "look<Home><Enter>", "> look", 1,
            0, "" },
        EditCase { "history: up, down and the draft", 20, "", "one<Enter>two<Enter>dr<Up><Up><Up><Down>",
            "one|two|two", 2, 3, "two" },
        EditCase {
            "history: down returns to the draft", 20, "", "one<Enter>dr<Up><Down>", "one|dr", 1, 2, "dr" },
        EditCase { "a recalled line can be edited", 20, "", "look<Enter><Up><BS><BS>ng", "look|long", 1, 4,
            "long" }));

TEST(LineEditing, TextFromTheWorldInBetweenRedrawsTheLineWhereTheCursorIs)
{
    Screen s(6, 20);
    s.apply(QStringLiteral("abc"));
    s.world(QStringLiteral("\r\nThe world speaks.\r\n"));
    // The next key shows the whole line again, below what came.
    s.apply(QStringLiteral("d"));
    EXPECT_EQ(s.rows(), QStringLiteral("abc|The world speaks.|abcd"));
    s.world(QStringLiteral("!"));
    s.apply(QStringLiteral("<Home>"));
    s.apply(QStringLiteral("X"));
    EXPECT_EQ(s.rows(), QStringLiteral("abc|The world speaks.|abcd!Xabcd"));
    EXPECT_EQ(s.model.cursorCol(), 6);
    EXPECT_EQ(s.editor.line(), QStringLiteral("Xabcd"));
}

TEST(LineEditing, HistoryKeepsSentLinesOnceAndBounded)
{
    Screen s(6, 40);
    for (const QString &op : ops("north<Enter>north<Enter><Enter>say hi<Enter>north<Enter>say hi<Enter>"))
        s.apply(op);
    EXPECT_EQ(s.editor.history(), (QStringList { "north", "say hi", "north", "say hi" }));
    EXPECT_EQ(s.sent, (QStringList { "north", "north", "", "say hi", "north", "say hi" }));
    VtLineEditor bounded;
    QByteArray echo;
    for (int i = 0; i < VtLineEditor::kHistoryLimit + 5; ++i) {
        bounded.insert(QString::number(i));
        bounded.take(echo);
    }
    EXPECT_EQ(bounded.history().size(), VtLineEditor::kHistoryLimit);
    EXPECT_EQ(bounded.history().first(), QStringLiteral("5"));
}

// Whatever the keys, the screen from the line's start holds the line and the cursor sits in it.
TEST(LineEditing, RandomEditsKeepScreenAndLineTogether)
{
    const QStringList keys
        = { "<L>", "<R>", "<Home>", "<End>", "<Del>", "<BS>", "a", "b", "\u6f22", "\U0001F409", "xy", "\t" };
    std::mt19937 random(20);
    for (int round = 0; round < 300; ++round) {
        const int cols = 5 + round % 6;
        Screen s(20, cols);
        const int start = round % cols;
        s.world(QString(start, QLatin1Char('>')));
        QStringList trail;
        for (int step = 0; step < 40; ++step) {
            const QString key = keys.at(static_cast<int>(random() % keys.size()));
            if (s.editor.line().size() > 24 && !key.startsWith(QLatin1Char('<')))
                continue;
            s.apply(key);
            trail << key;
            // The expected layout, laid out as a terminal does.
            QString expected(start, QLatin1Char('>'));
            int cell = start;
            int cursorCell = -1;
            int lastStart = 0;
            const QString line = s.editor.line();
            for (int i = 0; i <= line.size();) {
                if (i == s.editor.cursor())
                    cursorCell = cell;
                if (i == line.size())
                    break;
                const int next = i + (line.at(i).isHighSurrogate() ? 2 : 1);
                const int width = VtLineEditor::cellWidth(QStringView(line).mid(i, next - i));
                if (width == 2 && cell % cols == cols - 1) {
                    expected += QLatin1Char(' ');
                    ++cell;
                }
                lastStart = cell;
                expected += line.at(i) == QLatin1Char('\t') ? QStringLiteral(" ") : line.mid(i, next - i);
                cell += width;
                i = next;
            }
            QString shown;
            for (int r = 0; r < s.model.rows(); ++r) {
                for (int c = 0; c < cols; ++c) {
                    const char32_t ch = s.model.cell(r, c).ch;
                    if (ch != VtCell::WideRight)
                        shown += ch ? QString::fromUcs4(&ch, 1) : QStringLiteral(" ");
                }
            }
            while (shown.endsWith(QLatin1Char(' ')))
                shown.chop(1);
            while (expected.endsWith(QLatin1Char(' ')))
                expected.chop(1);
            ASSERT_EQ(shown, expected)
                << "round " << round << " step " << step << " key " << key.toStdString();
            const bool waiting = cursorCell == cell && cell % cols == 0 && cell > start;
            const int row = waiting ? cell / cols - 1 : cursorCell / cols;
            // Waiting to wrap, the screen keeps the cursor on the last character.
            const int col = waiting ? lastStart % cols : cursorCell % cols;
            ASSERT_EQ(s.model.cursorRow(), row)
                << "cols " << cols << " keys " << trail.join(QLatin1Char(' ')).toStdString();
            ASSERT_EQ(s.model.cursorCol(), col)
                << "cols " << cols << " keys " << trail.join(QLatin1Char(' ')).toStdString();
        }
    }
}

} // namespace
