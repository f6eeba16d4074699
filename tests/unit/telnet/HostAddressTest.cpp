#include <gtest/gtest.h>

#include <QHostAddress>

#include <netinet/in.h>

#include "PrintTo.h"
#include "components/telnet/HostAddress.h"

namespace {

struct AddressCase {
    const char *text;
    HostAddress::Family family;
    const char *shown; // toString(); "" for the null address
    const char *unmapped; // unmapped().toString()
    bool likeQt; // QHostAddress shows it the same way
};

void PrintTo(const AddressCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class HostAddressTest : public testing::TestWithParam<AddressCase> { };

TEST_P(HostAddressTest, ReadsShowsAndUnmaps)
{
    const AddressCase &c = GetParam();
    const HostAddress address = HostAddress::fromString(QString::fromUtf8(c.text));
    EXPECT_EQ(address.family(), c.family);
    EXPECT_EQ(address.toString(), QString::fromUtf8(c.shown));
    EXPECT_EQ(address.unmapped().toString(), QString::fromUtf8(c.unmapped));
    if (c.likeQt) {
        EXPECT_EQ(address.toString(), QHostAddress(QString::fromUtf8(c.text).trimmed()).toString());
    }
}

// What a socket address gives back is what it was made of, port and interface included.
TEST_P(HostAddressTest, SurvivesTheSocketAddress)
{
    const AddressCase &c = GetParam();
    const HostAddress address = HostAddress::fromString(QString::fromUtf8(c.text));
    sockaddr_storage storage;
    const socklen_t length = address.toSockaddr(4000, storage);
    if (address.isNull()) {
        EXPECT_EQ(length, 0u);
        return;
    }
    EXPECT_EQ(length, c.family == HostAddress::Family::IPv4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in *>(&storage)->sin_port), 4000);
    EXPECT_EQ(HostAddress::fromSockaddr(reinterpret_cast<const sockaddr *>(&storage)), address);
}

using F = HostAddress::Family;
INSTANTIATE_TEST_SUITE_P(Addresses, HostAddressTest,
    testing::Values(AddressCase { "127.0.0.1", F::IPv4, "127.0.0.1", "127.0.0.1", true },
        AddressCase { " 192.0.2.7 ", F::IPv4, "192.0.2.7", "192.0.2.7", true },
        AddressCase { "127.1", F::IPv4, "127.0.0.1", "127.0.0.1", false },
        AddressCase { "::1", F::IPv6, "::1", "::1", true },
        AddressCase { "2001:DB8:0:0:1:0:0:1", F::IPv6, "2001:db8::1:0:0:1", "2001:db8::1:0:0:1", true },
        AddressCase { "2001:db8:0:1:1:1:1:1", F::IPv6, "2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", true },
        AddressCase { "::ffff:127.0.0.1", F::IPv6, "::ffff:127.0.0.1", "127.0.0.1", true },
        AddressCase { "::FFFF:7f00:1", F::IPv6, "::ffff:127.0.0.1", "127.0.0.1", true },
        AddressCase { "::", F::IPv6, "::", "::", true },
        AddressCase { "fe80::1%1", F::IPv6, "fe80::1%1", "fe80::1%1", true },
        AddressCase { "localhost", F::None, "", "", true },
        AddressCase { "keep.example", F::None, "", "", true }, AddressCase { "", F::None, "", "", true },
        AddressCase { "300.1.1.1", F::None, "", "", true },
        AddressCase { "1.2.3.4.5", F::None, "", "", true },
        AddressCase { "2001:db8::1::2", F::None, "", "", true }));

TEST(HostAddress, OtherFamiliesAreNull)
{
    sockaddr local {};
    local.sa_family = AF_UNIX;
    EXPECT_TRUE(HostAddress::fromSockaddr(&local).isNull());
    EXPECT_TRUE(HostAddress::fromSockaddr(nullptr).isNull());
}

} // namespace
