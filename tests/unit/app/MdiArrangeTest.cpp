#include <gtest/gtest.h>

#include "app/mdiArrange.h"

namespace {

TEST(MdiArrange, TileHorizontallyStacksFullWidthStripsCoveringTheArea)
{
    const QRect area(0, 0, 300, 100);
    const QVector<QRect> r = mdiArrange::tileHorizontally(area, 3);
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0], QRect(0, 0, 300, 33));
    EXPECT_EQ(r[1], QRect(0, 33, 300, 33));
    EXPECT_EQ(r[2], QRect(0, 66, 300, 34)); // the last strip takes the remainder
}

TEST(MdiArrange, TileVerticallyPutsFullHeightColumnsSideBySide)
{
    const QVector<QRect> r = mdiArrange::tileVertically(QRect(10, 20, 101, 50), 2);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0], QRect(10, 20, 50, 50));
    EXPECT_EQ(r[1], QRect(60, 20, 51, 50));
}

TEST(MdiArrange, ArrangeIconsFillsTheBottomRowThenWrapsUpwards)
{
    const QVector<QRect> r = mdiArrange::arrangeIcons(QRect(0, 0, 250, 200), QSize(100, 20), 3);
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0], QRect(0, 180, 100, 20));
    EXPECT_EQ(r[1], QRect(100, 180, 100, 20));
    EXPECT_EQ(r[2], QRect(0, 160, 100, 20));
}

TEST(MdiArrange, NothingToArrange)
{
    EXPECT_TRUE(mdiArrange::tileHorizontally(QRect(0, 0, 10, 10), 0).isEmpty());
    EXPECT_TRUE(mdiArrange::tileVertically(QRect(), 2).isEmpty());
    EXPECT_TRUE(mdiArrange::arrangeIcons(QRect(0, 0, 10, 10), QSize(), 2).isEmpty());
}

} // namespace
