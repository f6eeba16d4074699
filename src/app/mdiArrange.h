#pragma once

#include <QRect>
#include <QSize>
#include <QVector>

// Child-window arrangements that QMdiArea lacks, as pure geometry over the document area.
namespace mdiArrange {

enum class Arrangement { Cascade = 0, TileHorizontal = 1, TileVertical = 2, ArrangeIcons = 3 };

// `count` windows stacked one above another, each the full width; the last takes the rest.
QVector<QRect> tileHorizontally(const QRect &area, int count);
// `count` windows side by side, each the full height; the last takes the rest.
QVector<QRect> tileVertically(const QRect &area, int count);
// Icons of minimised windows in a row along the bottom edge, left to right, wrapping upwards.
QVector<QRect> arrangeIcons(const QRect &area, const QSize &icon, int count);

} // namespace mdiArrange
