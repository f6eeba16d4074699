#pragma once

#include <QString>

#include <array>

#include <sys/socket.h>

// An IPv4 or IPv6 address (with the interface of a link-local one), as the name lookup finds
// it and a socket connects to it.
class HostAddress {
public:
    enum class Family { None, IPv4, IPv6 };

    HostAddress() = default; // the null address
    // The address of `address` (AF_INET or AF_INET6; anything else gives the null address).
    static HostAddress fromSockaddr(const sockaddr *address);
    // `text` as a numeric address in any form the system reads ("192.0.2.1", "2001:db8::1",
    // "fe80::1%eth0"); the null address for anything else, a host name included. Never looks
    // a name up.
    static HostAddress fromString(const QString &text);

    Family family() const { return m_family; }
    bool isNull() const { return m_family == Family::None; }
    // The IPv4 address that a v4-mapped IPv6 address (::ffff:a.b.c.d) stands for; any other
    // address as it is.
    HostAddress unmapped() const;
    // Dotted decimal for IPv4; the shortest form for IPv6 ("::1", "::ffff:192.0.2.1"), followed
    // by "%N" for an interface. Empty for the null address.
    QString toString() const;
    // The socket address of this address and `port`, and its length (0 for the null address).
    socklen_t toSockaddr(quint16 port, sockaddr_storage &out) const;

    bool operator==(const HostAddress &other) const;
    bool operator!=(const HostAddress &other) const { return !(*this == other); }

private:
    Family m_family = Family::None;
    std::array<unsigned char, 16> m_bytes {}; // network order; IPv4 in the first four
    quint32 m_scopeId = 0;
};
