#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "FakeRegistry.h"
#include "about/GetKeyValue.h"
#include "components/system/DesktopRegistry.h"

void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using about::REG_BINARY;
using about::REG_DWORD;
using about::REG_EXPAND_SZ;
using about::REG_SZ;

const QString kKey = QString::fromLatin1(about::kSysInfoKey);

struct ValueCase {
    const char *name;
    quint32 type;
    QByteArray bytes;
    std::optional<bool> want;
    QString wantText; // KeyVal starts as "old"
};

class GetKeyValueTest : public testing::TestWithParam<ValueCase> { };

TEST_P(GetKeyValueTest, ReadsTheValueByItsTypeAndClosesTheKey)
{
    const auto &c = GetParam();
    FakeRegistry registry;
    registry.set(kKey, QStringLiteral("PATH"), c.type, c.bytes);
    QString KeyVal = QStringLiteral("old");

    EXPECT_EQ(about::GetKeyValue(registry, about::HKEY_LOCAL_MACHINE, kKey, QStringLiteral("PATH"), KeyVal),
        c.want);
    EXPECT_EQ(KeyVal, c.wantText);
    const int rc = c.bytes.size() > 1024 ? about::ERROR_MORE_DATA : about::ERROR_SUCCESS;
    EXPECT_EQ(registry.log,
        QStringList({ "Open " + kKey + " options=0 access=0x2003f -> 0",
            QStringLiteral("Query PATH room=1024 -> %1").arg(rc), "Close -> 0" }));
    EXPECT_TRUE(registry.openHandles.isEmpty());
}

const QByteArray kPath("/usr/bin/hardinfo");

QByteArray withNul(QByteArray bytes) { return bytes.append('\0'); }

INSTANTIATE_TEST_SUITE_P(Values, GetKeyValueTest,
    testing::Values(ValueCase { "StringWithNul", REG_SZ, withNul(kPath), true, QString::fromLatin1(kPath) },
        ValueCase { "StringWithoutNul", REG_SZ, kPath, true, QString::fromLatin1(kPath) },
        ValueCase { "OnlyOneTrailingNulIsDropped", REG_SZ, withNul(withNul("ab")), true,
            QStringLiteral("ab") + QChar(0) },
        ValueCase { "JustANul", REG_SZ, withNul({}), true, QString() },
        ValueCase { "OneByte", REG_SZ, "x", true, QStringLiteral("x") },
        ValueCase {
            "FillsTheBufferWithNul", REG_SZ, withNul(QByteArray(1023, 'a')), true, QString(1023, 'a') },
        ValueCase { "FillsTheBufferWithoutNul", REG_SZ, QByteArray(1024, 'b'), true, QString(1024, 'b') },
        ValueCase { "OneByteTooLongCountsAsMissing", REG_SZ, QByteArray(1025, 'c'), false, QString() },
        ValueCase { "ZeroBytesIsAnError", REG_SZ, {}, std::nullopt, QStringLiteral("old") },
        ValueCase { "ZeroBytesOfANumberToo", REG_DWORD, {}, std::nullopt, QStringLiteral("old") },
        ValueCase { "NumberLeastSignificantByteFirst", REG_DWORD, QByteArray("\x2a\x01\0\0", 4), true,
            QStringLiteral("298") },
        ValueCase { "NumberIsUnsigned", REG_DWORD, QByteArray("\xff\xff\xff\xff", 4), true,
            QStringLiteral("4294967295") },
        ValueCase { "ShortNumberReadsZerosPastItsEnd", REG_DWORD, QByteArray("\x01\x01", 2), true,
            QStringLiteral("257") },
        ValueCase { "BinaryLeavesTheTextAsItWas", REG_BINARY, kPath, true, QStringLiteral("old") },
        ValueCase {
            "ExpandableStringLeavesItToo", REG_EXPAND_SZ, withNul(kPath), true, QStringLiteral("old") }),
    [](const testing::TestParamInfo<ValueCase> &row) { return std::string(row.param.name); });

TEST(GetKeyValue, MissingKeyOrValueEmptiesTheText)
{
    FakeRegistry registry;
    registry.addKey(kKey);
    QString KeyVal = QStringLiteral("old");
    EXPECT_EQ(
        about::GetKeyValue(registry, about::HKEY_LOCAL_MACHINE, kKey, QStringLiteral("PATH"), KeyVal), false);
    EXPECT_EQ(KeyVal, QString());
    EXPECT_EQ(registry.log.last(), QStringLiteral("Close -> 0"));

    registry.log.clear();
    KeyVal = QStringLiteral("old");
    EXPECT_EQ(about::GetKeyValue(registry, about::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Nowhere"),
                  QStringLiteral("PATH"), KeyVal),
        false);
    EXPECT_EQ(KeyVal, QString());
    // Never opened, so nothing to close.
    EXPECT_EQ(registry.log, QStringList({ "Open SOFTWARE\\Nowhere options=0 access=0x2003f -> 2" }));
}

} // namespace
