#include "HostAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace {

constexpr unsigned char kMappedPrefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };

} // namespace

HostAddress HostAddress::fromSockaddr(const sockaddr *address)
{
    HostAddress result;
    if (!address)
        return result;
    if (address->sa_family == AF_INET) {
        const auto *in4 = reinterpret_cast<const sockaddr_in *>(address);
        result.m_family = Family::IPv4;
        std::memcpy(result.m_bytes.data(), &in4->sin_addr, 4);
    } else if (address->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        result.m_family = Family::IPv6;
        std::memcpy(result.m_bytes.data(), &in6->sin6_addr, 16);
        result.m_scopeId = in6->sin6_scope_id;
    }
    return result;
}

// The system's own reading of numeric addresses, so that whatever a name lookup would take
// as an address is taken here too.
HostAddress HostAddress::fromString(const QString &text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.isEmpty() || bytes.contains('\0'))
        return {};
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *found = nullptr;
    if (::getaddrinfo(bytes.constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    const HostAddress result = fromSockaddr(found->ai_addr);
    ::freeaddrinfo(found);
    return result;
}

HostAddress HostAddress::unmapped() const
{
    if (m_family != Family::IPv6 || std::memcmp(m_bytes.data(), kMappedPrefix, sizeof kMappedPrefix) != 0)
        return *this;
    HostAddress v4;
    v4.m_family = Family::IPv4;
    std::memcpy(v4.m_bytes.data(), m_bytes.data() + 12, 4);
    return v4;
}

QString HostAddress::toString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (m_family == Family::IPv4)
        return QString::fromLatin1(::inet_ntop(AF_INET, m_bytes.data(), text, sizeof text));
    if (m_family != Family::IPv6)
        return QString();
    QString result = QString::fromLatin1(::inet_ntop(AF_INET6, m_bytes.data(), text, sizeof text));
    if (m_scopeId != 0)
        result += QLatin1Char('%') + QString::number(m_scopeId);
    return result;
}

socklen_t HostAddress::toSockaddr(quint16 port, sockaddr_storage &out) const
{
    out = sockaddr_storage {};
    if (m_family == Family::IPv4) {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&out);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        std::memcpy(&in4->sin_addr, m_bytes.data(), 4);
        return sizeof *in4;
    }
    if (m_family == Family::IPv6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        std::memcpy(&in6->sin6_addr, m_bytes.data(), 16);
        in6->sin6_scope_id = m_scopeId;
        return sizeof *in6;
    }
    return 0;
}

bool HostAddress::operator==(const HostAddress &other) const
{
    return m_family == other.m_family && m_bytes == other.m_bytes && m_scopeId == other.m_scopeId;
}
