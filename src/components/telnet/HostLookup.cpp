#include "HostLookup.h"

#include <QCoreApplication>
#include <QObject>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>

// What the lookup's thread and the owner share. The thread posts its answer only while the
// lookup is wanted, under the mutex that abandon() takes: once abandon() has returned, nothing
// more is posted to the context, and whatever was posted before finds the lookup abandoned.
struct HostLookup::Pending {
    std::mutex mutex;
    bool abandoned = false;
    bool finished = false;
    HostLookup *owner = nullptr;
};

namespace {

HostLookup::Resolver &resolverOverride()
{
    static HostLookup::Resolver resolver;
    return resolver;
}

QString lookupError(int code)
{
    if (code == EAI_SYSTEM)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromLocal8Bit(::gai_strerror(code));
}

} // namespace

HostLookup::HostLookup(QObject *context, Done done)
    : m_context(context)
    , m_done(std::move(done))
{
}

HostLookup::~HostLookup() { abandon(); }

void HostLookup::start(const QString &host)
{
    abandon();
    auto pending = std::make_shared<Pending>();
    pending->owner = this;
    m_pending = pending;
    const Resolver custom = resolverOverride();
    if (!custom) {
        const HostAddress literal = HostAddress::fromString(host);
        if (!literal.isNull()) {
            post(pending, Answer { { literal }, QString() });
            return;
        }
    }
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty()) {
        post(pending,
            Answer { {},
                host.isEmpty() ? QCoreApplication::translate("HostLookup", "No host name given")
                               : QCoreApplication::translate("HostLookup", "Invalid host name") });
        return;
    }
    const Resolver resolve = custom ? custom : Resolver(&HostLookup::systemResolve);
    try {
        // Detached: a lookup that outlasts everyone ends on its own, and the program's exit
        // does not wait for a name server.
        std::thread([this, pending, resolve, ace] {
            Answer answer = resolve(ace);
            const std::lock_guard<std::mutex> lock(pending->mutex);
            if (!pending->abandoned)
                post(pending, std::move(answer));
        }).detach();
    } catch (const std::system_error &error) {
        post(pending, Answer { {}, QString::fromLocal8Bit(error.what()) });
    }
}

// Runs on the lookup's thread with the mutex held (or on the owner's thread), while the lookup
// is wanted and so while `m_context` lives: the event is queued to it, and Qt drops the events
// of an object that is destroyed before they are delivered.
void HostLookup::post(const std::shared_ptr<Pending> &pending, Answer answer)
{
    QMetaObject::invokeMethod(
        m_context,
        [pending, answer = std::move(answer)] {
            {
                const std::lock_guard<std::mutex> lock(pending->mutex);
                if (pending->abandoned)
                    return;
                pending->finished = true;
            }
            // The owner lives while the lookup is not abandoned. A copy is called: done() may
            // start another lookup, or end the owner.
            const Done done = pending->owner->m_done;
            done(answer);
        },
        Qt::QueuedConnection);
}

void HostLookup::abandon()
{
    if (!m_pending)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_pending->mutex);
        m_pending->abandoned = true;
    }
    m_pending.reset();
}

bool HostLookup::isRunning() const { return m_pending && !m_pending->finished; }

HostLookup::Answer HostLookup::systemResolve(const QByteArray &aceName)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *found = nullptr;
    int rc = ::getaddrinfo(aceName.constData(), nullptr, &hints, &found);
    if (rc == EAI_BADFLAGS) {
        hints.ai_flags = 0;
        rc = ::getaddrinfo(aceName.constData(), nullptr, &hints, &found);
    }
    Answer answer;
    if (rc != 0) {
        answer.error = lookupError(rc);
        return answer;
    }
    for (const addrinfo *at = found; at; at = at->ai_next) {
        const HostAddress address = HostAddress::fromSockaddr(at->ai_addr);
        if (!address.isNull() && !answer.addresses.contains(address))
            answer.addresses.append(address);
    }
    ::freeaddrinfo(found);
    return answer;
}

void HostLookup::setResolver(Resolver resolver) { resolverOverride() = std::move(resolver); }
