// The widget's input side: keys and local echo, mouse selection, clipboard, scrollback view and
// what assistive technology is told.
#include "VtWidget.h"

#include <algorithm>

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include "components/vt/VtAccessible.h"
#include "components/vt/VtModel.h"
#include "components/vt/VtText.h"
#include "components/vt/VtWidgetKeys.h"

namespace {

constexpr int kWheelLines = 3;
constexpr int kEighthsPerNotch = 120;

// The keypad in numeric mode types digits and signs, which belong in the line being edited; in
// application mode it sends sequences, which go out at once like the arrows.
bool isKeypadKey(const VtKeyAction &action)
{
    return action.kind == VtKeyAction::Kind::Key && action.key >= VtKey::Keypad0
        && action.key <= VtKey::KeypadComma;
}

bool isPlainText(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return false;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

} // namespace

// Keys the terminal uses are claimed before the window's shortcuts see them, so Ctrl+C reaches the
// host. Alt combinations are left to the menus' mnemonics and a bare F10 to the menu bar, as on
// the rest of the desktop; unclaimed, they still come here.
bool VtWidget::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool menuBarKey = key->key() == Qt::Key_F10 && !(key->modifiers() & ~Qt::KeypadModifier);
        if (!(key->modifiers() & Qt::AltModifier) && !menuBarKey
            && translateVtKey(key->key(), key->modifiers(), key->text()).kind != VtKeyAction::Kind::Ignore) {
            event->accept();
            return true;
        }
    }
    return Terminal::event(event);
}

void VtWidget::keyPressEvent(QKeyEvent *event)
{
    const VtKeyAction action = translateVtKey(event->key(), event->modifiers(), event->text());
    if (action.kind == VtKeyAction::Kind::Ignore) {
        Terminal::keyPressEvent(event);
        return;
    }
    event->accept();
    handleKey(action);
}

void VtWidget::handleKey(const VtKeyAction &action)
{
    using Kind = VtKeyAction::Kind;
    switch (action.kind) {
    case Kind::Copy:
        copySelection();
        return;
    case Kind::Paste:
        paste();
        return;
    case Kind::PageBack:
        pageView(m_model.settled()->rows());
        return;
    case Kind::PageForward:
        pageView(-m_model.settled()->rows());
        return;
    default:
        break;
    }
    const bool enter = action.kind == Kind::Key
        && (action.key == VtKey::Enter || (action.key == VtKey::KeypadEnter && !m_serverEchoes));
    // Settled before the flag is set: answers to text still being written are not the key's.
    const VtSharedModel::Settled model = m_model.settled();
    m_translatingKey = true;
    m_keyBytes.clear();
    if (action.kind == Kind::Text) {
        for (const char32_t c : action.text.toUcs4())
            model->keyChar(c, action.mods);
    } else if (action.kind == Kind::Control) {
        model->keyChar(action.ch, action.mods);
    } else {
        model->key(enter ? VtKey::Enter : action.key, action.mods, action.functionNumber);
    }
    m_translatingKey = false;
    const QByteArray bytes = m_keyBytes;
    m_keyBytes.clear();
    // Steady while typing: the blink starts its phase afresh at each key.
    restartBlink();
    scrollView(-m_view.scrollOffset);

    if (m_serverEchoes) {
        sendTyped(bytes);
    } else if (action.kind == Kind::Text
        || (action.kind == Kind::Key && action.key == VtKey::Tab && !action.mods)
        || (isKeypadKey(action) && isPlainText(bytes))) {
        // The line is kept as text; what the keys produce is what goes out on Enter.
        m_editor.setScreen(model->cursorCol(), model->cols());
        echoLocally(m_editor.insert(QString::fromUtf8(bytes)));
    } else if (enter) {
        QByteArray echo;
        const QByteArray line = m_editor.take(echo).toUtf8() + bytes;
        echoLocally(echo);
        sendTyped(line);
    } else if (!editLine(action)) {
        sendTyped(bytes);
    }
}

bool VtWidget::editLine(const VtKeyAction &action)
{
    if (action.kind != VtKeyAction::Kind::Key || action.mods)
        return false;
    const VtSharedModel::Settled model = m_model.settled();
    m_editor.setScreen(model->cursorCol(), model->cols());
    QByteArray echo;
    switch (action.key) {
    case VtKey::Backspace:
        echo = m_editor.backspace();
        break;
    case VtKey::Delete:
        echo = m_editor.deleteForward();
        break;
    case VtKey::Left:
        echo = m_editor.left();
        break;
    case VtKey::Right:
        echo = m_editor.right();
        break;
    case VtKey::Home:
        echo = m_editor.home();
        break;
    case VtKey::End:
        echo = m_editor.end();
        break;
    case VtKey::Up:
        echo = m_editor.previous();
        break;
    case VtKey::Down:
        echo = m_editor.next();
        break;
    default:
        return false;
    }
    if (!echo.isEmpty())
        echoLocally(echo);
    return true;
}

// Text composed by an input method arrives here instead of as key presses.
void VtWidget::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty()) {
        VtKeyAction action;
        action.kind = VtKeyAction::Kind::Text;
        action.text = event->commitString();
        handleKey(action);
    }
    event->accept();
}

QVariant VtWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle) {
        return QRect(m_view.cursorCol * m_painter.cellWidthPx(), m_view.cursorRow * m_painter.cellHeightPx(),
            m_painter.cellWidthPx(), m_painter.cellHeightPx());
    }
    if (query == Qt::ImFont)
        return font();
    return Terminal::inputMethodQuery(query);
}

void VtWidget::echoLocally(const QByteArray &bytes)
{
    m_model.settled()->write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    afterModelChange();
    // After a quiet frame an echoed key is painted at once, before its line is sent. A world's
    // text waits for the next turn, which gathers all of a read.
    if (m_xwindow && m_paintTimer.isActive() && m_paintTimer.interval() == 0)
        paintDue();
}

void VtWidget::sendTyped(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    QString text = QString::fromUtf8(bytes);
    emit TypedData(text);
}

void VtWidget::setServerEchoes(bool echoes)
{
    if (echoes == m_serverEchoes)
        return;
    m_serverEchoes = echoes;
    // What was typed so far is not lost: the host now echoes it and the user goes on typing.
    if (echoes && !m_editor.line().isEmpty()) {
        const QByteArray pending = m_editor.line().toUtf8();
        m_editor.clearLine();
        sendTyped(pending);
    }
}

void VtWidget::paste()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    QString text = clipboard ? clipboard->text() : QString();
    if (text.isEmpty())
        return;
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const QStringList lines = text.split(QLatin1Char('\r'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            handleKey(VtKeyAction { VtKeyAction::Kind::Key, {}, 0, VtKey::Enter, VtMod::None, 0 });
        QString printable;
        for (const QChar c : lines.at(i)) {
            if (c == QLatin1Char('\t'))
                printable += QLatin1Char(' ');
            else if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
                printable += c;
        }
        if (!printable.isEmpty())
            handleKey(VtKeyAction { VtKeyAction::Kind::Text, printable, 0, VtKey::Enter, VtMod::None, 0 });
    }
}

long long VtWidget::viewTop() const
{
    return static_cast<long long>(m_model.settled()->scrollbackCount()) - m_view.scrollOffset;
}

void VtWidget::scrollView(int lines)
{
    const int most = static_cast<int>(std::min<std::size_t>(m_model.settled()->scrollbackCount(), INT32_MAX));
    const int offset = std::clamp(m_view.scrollOffset + lines, 0, most);
    if (offset == m_view.scrollOffset)
        return;
    m_view.scrollOffset = offset;
    invalidate();
    updateBlink();
}

void VtWidget::wheelEvent(QWheelEvent *event)
{
    m_wheelEighths += event->angleDelta().y();
    const int notches = m_wheelEighths / kEighthsPerNotch;
    m_wheelEighths -= notches * kEighthsPerNotch;
    if (notches != 0)
        pageView(notches * kWheelLines);
    event->accept();
}

QString VtWidget::viewRowText(int row) const
{
    return VtViewRow::of(*m_model.settled(), m_view.scrollOffset, row).text();
}

bool VtWidget::promptBreak(int row, int *at, int *gap) const
{
    if (m_prompts.empty())
        return false;
    const long long line = viewTop() + row;
    for (auto mark = m_prompts.rbegin(); mark != m_prompts.rend(); ++mark) {
        if (mark->line != line)
            continue;
        const QString text = viewRowText(row);
        if (!text.startsWith(mark->text))
            return false;
        *at = static_cast<int>(mark->text.size());
        *gap = 0;
        while (*at + *gap < text.size() && text.at(*at + *gap) == QLatin1Char(' '))
            ++*gap;
        return true;
    }
    return false;
}

QString VtWidget::accessibleRowText(int row) const
{
    QString text = viewRowText(row);
    int at = 0, gap = 0;
    if (promptBreak(row, &at, &gap))
        text.replace(at, gap, QStringLiteral("\n"));
    return text;
}

int VtWidget::toAccessibleOffset(int row, int offset) const
{
    int at = 0, gap = 0;
    if (!promptBreak(row, &at, &gap) || offset < at)
        return offset;
    return offset < at + gap ? at + 1 : offset - gap + 1;
}

int VtWidget::fromAccessibleOffset(int row, int offset) const
{
    int at = 0, gap = 0;
    if (!promptBreak(row, &at, &gap) || offset <= at)
        return offset;
    return offset - 1 + gap;
}

QString VtWidget::visibleText() const
{
    QStringList rows;
    for (int r = 0; r < m_model.settled()->rows(); ++r)
        rows << accessibleRowText(r);
    return rows.join(QLatin1Char('\n'));
}

// Lines scrolled off the screen keep their selection and prompt marks: they move with them
// (shift < 0 when the scrollback was full and dropped its oldest lines).
void VtWidget::noteScroll(long long shift)
{
    if (shift != 0) {
        for (PromptMark &mark : m_prompts)
            mark.line += shift;
        while (!m_prompts.empty() && m_prompts.front().line < 0)
            m_prompts.pop_front();
    }
    if (!m_hasSelection && !m_selecting)
        return;
    m_selAnchorLine += shift;
    m_selEndLine += shift;
    if (std::min(m_selAnchorLine, m_selEndLine) < 0)
        clearSelection();
}

QPoint VtWidget::cellAt(const QPoint &pos) const
{
    const int w = m_painter.cellWidthPx();
    const int h = m_painter.cellHeightPx();
    // A cell is taken once the pointer passes its middle, as text editors do.
    const int col = std::clamp((pos.x() + w / 2) / w, 0, m_model.settled()->cols());
    const int row = std::clamp(pos.y() / h, 0, m_model.settled()->rows() - 1);
    return QPoint(col, row);
}

void VtWidget::selectCells(int startRow, int startCol, int endRow, int endCol)
{
    flushPending();
    m_selAnchorLine = viewTop() + startRow;
    m_selAnchorCol = startCol;
    m_selEndLine = viewTop() + endRow;
    m_selEndCol = endCol;
    m_hasSelection = m_selAnchorLine != m_selEndLine || m_selAnchorCol != m_selEndCol;
    invalidate();
}

void VtWidget::clearSelection()
{
    m_selecting = false;
    if (!m_hasSelection)
        return;
    m_hasSelection = false;
    invalidate();
}

bool VtWidget::selectionRange(int *startRow, int *startCol, int *endRow, int *endCol) const
{
    if (!m_hasSelection)
        return false;
    const bool forward = m_selAnchorLine < m_selEndLine
        || (m_selAnchorLine == m_selEndLine && m_selAnchorCol <= m_selEndCol);
    const long long top = viewTop();
    *startRow = static_cast<int>((forward ? m_selAnchorLine : m_selEndLine) - top);
    *startCol = forward ? m_selAnchorCol : m_selEndCol;
    *endRow = static_cast<int>((forward ? m_selEndLine : m_selAnchorLine) - top);
    *endCol = forward ? m_selEndCol : m_selAnchorCol;
    return true;
}

QString VtWidget::selectedText() const
{
    if (!m_hasSelection)
        return QString();
    long long startLine = m_selAnchorLine, endLine = m_selEndLine;
    int startCol = m_selAnchorCol, endCol = m_selEndCol;
    if (endLine < startLine || (endLine == startLine && endCol < startCol)) {
        std::swap(startLine, endLine);
        std::swap(startCol, endCol);
    }
    QStringList lines;
    for (long long line = startLine; line <= endLine; ++line) {
        const VtViewRow row
            = VtViewRow::of(*m_model.settled(), m_view.scrollOffset, static_cast<int>(line - viewTop()));
        const int from = line == startLine ? startCol : 0;
        const int to = line == endLine ? std::min(endCol, row.size()) : row.size();
        QString text;
        for (int col = from; col < to; ++col) {
            const char32_t ch = row.at(col).ch;
            if (ch == 0)
                text += QLatin1Char(' ');
            else
                VtText::append(text, ch); // nothing for a right half, the marks of a cluster too
        }
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

void VtWidget::copySelection()
{
    flushPending();
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

QMenu *VtWidget::createContextMenu()
{
    auto *menu = new QMenu(this);
    QAction *copy = menu->addAction(tr("&Copy"), this, &VtWidget::copySelection);
    copy->setShortcut(QKeySequence(tr("Ctrl+Shift+C")));
    copy->setStatusTip(tr("Copy the selected text to the clipboard"));
    copy->setEnabled(m_hasSelection);
    QAction *pasteAction = menu->addAction(tr("&Paste"), this, &VtWidget::paste);
    pasteAction->setShortcut(QKeySequence(tr("Ctrl+Shift+V")));
    pasteAction->setStatusTip(tr("Type the clipboard's text"));
    return menu;
}

void VtWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void VtWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        Terminal::mousePressEvent(event);
        return;
    }
    flushPending();
    const QPoint cell = cellAt(event->position().toPoint());
    clearSelection();
    m_selecting = true;
    m_selAnchorLine = m_selEndLine = viewTop() + cell.y();
    m_selAnchorCol = m_selEndCol = cell.x();
}

void VtWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragging past the top or bottom edge scrolls, so a selection can reach into the scrollback.
    const int y = event->position().toPoint().y();
    if (y < 0)
        scrollView(1);
    else if (y >= m_model.settled()->rows() * m_painter.cellHeightPx())
        scrollView(-1);
    const QPoint cell = cellAt(event->position().toPoint());
    m_selEndLine = viewTop() + cell.y();
    m_selEndCol = cell.x();
    m_hasSelection = m_selAnchorLine != m_selEndLine || m_selAnchorCol != m_selEndCol;
    invalidate();
}

void VtWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selecting) {
        Terminal::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_hasSelection && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void VtWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    flushPending();
    const int h = m_painter.cellHeightPx();
    const int row = std::clamp(event->position().toPoint().y() / h, 0, m_model.settled()->rows() - 1);
    const int col = event->position().toPoint().x() / m_painter.cellWidthPx();
    const VtViewRow line = VtViewRow::of(*m_model.settled(), m_view.scrollOffset, row);
    auto isWord = [&](int c) {
        const char32_t ch = line.at(c).ch;
        return ch != 0 && ch != U' ';
    };
    if (col >= line.size() || !isWord(col))
        return;
    int start = col, end = col + 1;
    while (start > 0 && isWord(start - 1))
        --start;
    while (end < line.size() && isWord(end))
        ++end;
    m_selecting = false;
    selectCells(row, start, row, end);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void VtWidget::pageView(int lines)
{
    const bool told = QAccessible::isActive();
    const QString before = told ? visibleText() : QString();
    const int offset = m_view.scrollOffset;
    scrollView(lines);
    if (told && offset != m_view.scrollOffset)
        announceView(before);
}

// The player moved the view: the whole of what is shown now replaces what was, ending where a
// screen reader takes the caret to be, so it reads the new view as a terminal-based client does.
void VtWidget::announceView(const QString &before)
{
    const QString now = visibleText();
    QAccessibleTextUpdateEvent event(this, 0, before, now);
    QAccessible::updateAccessibility(&event);
    if (m_view.scrollOffset == 0) {
        // Back at the bottom: what comes next is compared with this view.
        m_announced.clear();
        for (int r = 0; r < m_model.settled()->rows(); ++r)
            m_announced << viewRowText(r);
    }
}

// Compared with what was last told, so a screen reader speaks only what is new.
void VtWidget::announceNewText()
{
    if (m_view.scrollOffset != 0)
        return;
    QStringList rows;
    for (int r = 0; r < m_model.settled()->rows(); ++r)
        rows << accessibleRowText(r);
    const VtTextChange change = VtAccessible::changeBetween(m_announced, rows, m_lastScrolled);
    m_announced = rows;
    if (change.kind == VtTextChange::Kind::Insert) {
        QAccessibleTextInsertEvent event(this, change.position, change.inserted);
        QAccessible::updateAccessibility(&event);
    } else if (change.kind == VtTextChange::Kind::Update) {
        QAccessibleTextUpdateEvent event(this, change.position, change.removed, change.inserted);
        QAccessible::updateAccessibility(&event);
    }
}
