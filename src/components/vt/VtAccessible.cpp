#include "VtAccessible.h"

#include <algorithm>

#include "components/vt/VtModel.h"
#include "components/vt/VtWidget.h"

namespace {

QAccessibleInterface *vtFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("VtWidget") && object && object->isWidgetType())
        return new VtAccessible(static_cast<VtWidget *>(object));
    return nullptr;
}

QString joinTrimmed(const QStringList &rows, int from)
{
    int end = static_cast<int>(rows.size());
    while (end > from && rows.at(end - 1).isEmpty())
        --end;
    return from < end ? rows.mid(from, end - from).join(QLatin1Char('\n')) : QString();
}

int unitsOf(char32_t ch) { return ch > 0xffff ? 2 : 1; }

} // namespace

VtAccessible::VtAccessible(VtWidget *widget)
    : QAccessibleWidget(widget, QAccessible::Terminal)
{
}

void VtAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(vtFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

VtTextChange VtAccessible::changeBetween(QStringList before, const QStringList &after, int scrolled)
{
    before = before.mid(std::clamp(scrolled, 0, static_cast<int>(before.size())));
    while (before.size() < after.size())
        before << QString();
    int first = 0;
    while (first < after.size() && after.at(first) == before.at(first))
        ++first;
    VtTextChange change;
    if (first == after.size())
        return change;
    for (int r = 0; r < first; ++r)
        change.position += static_cast<int>(after.at(r).size()) + 1;
    const QString old = joinTrimmed(before, first);
    const QString now = joinTrimmed(after, first);
    const int shorter = static_cast<int>(std::min(old.size(), now.size()));
    int prefix = 0;
    while (prefix < shorter && old.at(prefix) == now.at(prefix))
        ++prefix;
    int suffix = 0;
    while (suffix < shorter - prefix && old.at(old.size() - 1 - suffix) == now.at(now.size() - 1 - suffix))
        ++suffix;
    change.position += prefix;
    change.removed = old.mid(prefix, old.size() - prefix - suffix);
    change.inserted = now.mid(prefix, now.size() - prefix - suffix);
    if (change.removed.isEmpty() && change.inserted.isEmpty())
        return VtTextChange();
    change.kind = change.removed.isEmpty() ? VtTextChange::Kind::Insert : VtTextChange::Kind::Update;
    return change;
}

VtWidget *VtAccessible::terminal() const { return static_cast<VtWidget *>(widget()); }

void *VtAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString VtAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
        return VtWidget::tr("Terminal");
    if (t == QAccessible::Value)
        return terminal()->visibleText();
    return QAccessibleWidget::text(t);
}

int VtAccessible::offsetOf(int row, int col) const
{
    const VtWidget *w = terminal();
    row = std::clamp(row, 0, w->Rows() - 1);
    int offset = 0;
    for (int r = 0; r < row; ++r)
        offset += static_cast<int>(w->accessibleRowText(r).size()) + 1;
    const VtViewRow line = VtViewRow::of(w->model(), w->scrollOffset(), row);
    const int rowLength = static_cast<int>(w->accessibleRowText(row).size());
    int units = 0;
    for (int c = 0; c < std::min(col, line.size()); ++c) {
        const char32_t ch = line.at(c).ch;
        if (ch != VtCell::WideRight)
            units += unitsOf(ch);
    }
    return offset + std::min(w->toAccessibleOffset(row, units), rowLength);
}

bool VtAccessible::cellOf(int offset, int *row, int *col) const
{
    const VtWidget *w = terminal();
    for (int r = 0; r < w->Rows(); ++r) {
        const int length = static_cast<int>(w->accessibleRowText(r).size());
        if (offset <= length) {
            offset = w->fromAccessibleOffset(r, offset);
            const VtViewRow line = VtViewRow::of(w->model(), w->scrollOffset(), r);
            int units = 0, c = 0;
            for (; c < line.size(); ++c) {
                const char32_t ch = line.at(c).ch;
                if (ch == VtCell::WideRight)
                    continue;
                if (units + unitsOf(ch) > offset)
                    break;
                units += unitsOf(ch);
            }
            *row = r;
            *col = c;
            return true;
        }
        offset -= length + 1;
    }
    return false;
}

void VtAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    int r0, c0, r1, c1;
    if (selectionIndex != 0 || !terminal()->selectionRange(&r0, &c0, &r1, &c1))
        return;
    *startOffset = r0 < 0 ? 0 : offsetOf(r0, c0);
    *endOffset = r1 >= terminal()->Rows() ? characterCount() : offsetOf(r1, c1);
}

int VtAccessible::selectionCount() const
{
    int r0, c0, r1, c1;
    return terminal()->selectionRange(&r0, &c0, &r1, &c1) ? 1 : 0;
}

void VtAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void VtAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        terminal()->clearSelection();
}

void VtAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    int r0, c0, r1, c1;
    if (selectionIndex != 0 || !cellOf(startOffset, &r0, &c0))
        return;
    if (!cellOf(endOffset, &r1, &c1)) {
        r1 = terminal()->Rows() - 1;
        c1 = terminal()->Columns();
    }
    terminal()->selectCells(r0, c0, r1, c1);
}

int VtAccessible::cursorPosition() const
{
    const VtWidget *w = terminal();
    // Scrolled back, the host's cursor is not in view; reading goes on from the end of the page.
    if (w->scrollOffset() != 0)
        return characterCount();
    return offsetOf(w->model().cursorRow(), w->model().cursorCol());
}

void VtAccessible::setCursorPosition(int) { }

QString VtAccessible::text(int startOffset, int endOffset) const
{
    const QString all = terminal()->visibleText();
    startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
    if (endOffset < 0 || endOffset > all.size())
        endOffset = static_cast<int>(all.size());
    return endOffset > startOffset ? all.mid(startOffset, endOffset - startOffset) : QString();
}

int VtAccessible::characterCount() const { return static_cast<int>(terminal()->visibleText().size()); }

QRect VtAccessible::characterRect(int offset) const
{
    int row, col;
    if (!cellOf(offset, &row, &col))
        return QRect();
    const VtWidget *w = terminal();
    const QRect local(col * w->CellWidth(), row * w->CellHeight(), w->CellWidth(), w->CellHeight());
    return QRect(w->mapToGlobal(local.topLeft()), local.size());
}

int VtAccessible::offsetAtPoint(const QPoint &point) const
{
    const VtWidget *w = terminal();
    const QPoint local = w->mapFromGlobal(point);
    if (!w->rect().contains(local))
        return -1;
    return offsetOf(local.y() / w->CellHeight(), local.x() / w->CellWidth());
}

void VtAccessible::scrollToSubstring(int, int) { }

QString VtAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}
