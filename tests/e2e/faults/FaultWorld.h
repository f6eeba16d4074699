#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A world on 127.0.0.1 whose behaviour the test scripts: `onConnect` runs for each client that
// connects, with its socket. What the client sends is gathered in `received` unless the script
// stops reading.
class FaultWorld : public QObject {
    Q_OBJECT
public:
    explicit FaultWorld(std::function<void(QTcpSocket &)> onConnect, QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    QTcpSocket *peer() const { return m_peer; }

    // Writes `total` bytes made of `pattern` repeated, topping the socket up as it drains, so the
    // world never holds more than a few hundred kilobytes itself; then `tail`.
    void stream(const QByteArray &pattern, qint64 total, const QByteArray &tail = {});
    // Ends the connection with a reset (RST) instead of an orderly close.
    void reset();
    // Stops the socket taking anything more from the kernel, so the client's writes back up.
    void stopReading();
    // Reads at most `bytes` every `everyMs` milliseconds, as a world busy elsewhere would;
    // startReading() reads everything again.
    void readInBursts(qint64 bytes, int everyMs);
    void startReading();

    QByteArray received;
    qint64 streamed = 0;
    bool streamDone = false;

private:
    void topUp();
    void readBudget();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    std::function<void(QTcpSocket &)> m_onConnect;
    QByteArray m_pattern;
    QByteArray m_tail;
    qint64 m_total = 0;
    bool m_reading = true;
    QTimer m_burstTimer;
    qint64 m_burstBytes = 0;
    qint64 m_budget = 0;
};

// Resident memory of this process in kilobytes (VmRSS), 0 when it cannot be read.
qint64 residentKb();

// A port on 127.0.0.1 that was free a moment ago and where nothing listens now.
quint16 closedPort();
