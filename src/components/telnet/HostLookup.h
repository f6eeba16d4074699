#pragma once

#include "HostAddress.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QObject;

// Looks a host name up on a thread of its own and hands the answer to the owner's thread
// through its event loop. Nothing waits for that thread: a slow name server holds up neither the
// window nor the program's exit. A lookup abandoned (or started anew, or whose HostLookup has
// gone) says nothing, whenever its thread ends.
class HostLookup {
public:
    struct Answer {
        QList<HostAddress> addresses; // in the order the system prefers, each once
        QString error; // the system's words when the name did not resolve; empty otherwise
    };
    // Turns a host name (ASCII, international names already in their ACE form) into an answer.
    // Runs on the lookup's thread, so it may block.
    using Resolver = std::function<Answer(const QByteArray &aceName)>;
    using Done = std::function<void(const Answer &)>;

    // `done` is called on `context`'s thread from its event loop, never inside start(). `context`
    // must outlive this object (the owner usually is the context).
    HostLookup(QObject *context, Done done);
    ~HostLookup();
    HostLookup(const HostLookup &) = delete;
    HostLookup &operator=(const HostLookup &) = delete;

    // Looks `host` up, abandoning the lookup under way. A numeric address is answered without a
    // thread.
    void start(const QString &host);
    // Drops the lookup under way: done() is not called for it. Harmless when there is none.
    void abandon();
    bool isRunning() const;

    // The system's lookup (getaddrinfo), which start() uses unless a test put another.
    static Answer systemResolve(const QByteArray &aceName);
    // For tests: the resolver of lookups started from now on; an empty one restores the system's.
    static void setResolver(Resolver resolver);

private:
    struct Pending;
    void post(const std::shared_ptr<Pending> &pending, Answer answer);

    QObject *m_context;
    Done m_done;
    std::shared_ptr<Pending> m_pending;
};
