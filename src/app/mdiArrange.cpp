#include "mdiArrange.h"

namespace mdiArrange {

QVector<QRect> tileHorizontally(const QRect &area, int count)
{
    QVector<QRect> out;
    if (count <= 0 || area.isEmpty())
        return out;
    const int each = area.height() / count;
    for (int i = 0; i < count; ++i) {
        const int top = area.top() + i * each;
        const int height = (i == count - 1) ? area.bottom() + 1 - top : each;
        out.append(QRect(area.left(), top, area.width(), height));
    }
    return out;
}

QVector<QRect> tileVertically(const QRect &area, int count)
{
    QVector<QRect> out;
    if (count <= 0 || area.isEmpty())
        return out;
    const int each = area.width() / count;
    for (int i = 0; i < count; ++i) {
        const int left = area.left() + i * each;
        const int width = (i == count - 1) ? area.right() + 1 - left : each;
        out.append(QRect(left, area.top(), width, area.height()));
    }
    return out;
}

QVector<QRect> arrangeIcons(const QRect &area, const QSize &icon, int count)
{
    QVector<QRect> out;
    if (count <= 0 || icon.isEmpty())
        return out;
    const int perRow = qMax(1, area.width() / icon.width());
    for (int i = 0; i < count; ++i) {
        const int row = i / perRow;
        const int col = i % perRow;
        out.append(QRect(area.left() + col * icon.width(), area.bottom() + 1 - (row + 1) * icon.height(),
            icon.width(), icon.height()));
    }
    return out;
}

} // namespace mdiArrange
