#pragma once

#include <QSize>
#include <QStringList>

#include "components/telnet/TelnetSession.h"

// A session the test drives: it logs calls as "connectToHost=host,port", "send=text", "close",
// hands out queued text on receive, and emits events only when the test says so.
class FakeTelnetSession : public TelnetSession {
    Q_OBJECT
public:
    using TelnetSession::TelnetSession;

    void connectToHost(const QString &host, qint32 port) override;
    qint32 receive(QString &text) override;
    void send(QString &text) override;
    void sendAnswer(QString &text) override; // logged "answer=text"
    void close() override;
    int state() const override { return m_state; }
    QString peerHostName() const override { return m_peerHost; }
    QString peerAddress() const override { return m_peerAddress; }
    qint32 peerPort() const override { return m_peerPort; }
    bool serverEchoes() const override { return m_echoes; }
    // Kept in `windowSize`, not logged: the terminal tells it whenever it is sized.
    void setWindowSize(int columns, int rows) override { windowSize = QSize(columns, rows); }

    // Sets the state and emits stateChanged().
    void changeState(int state);
    // Queues a chunk and emits dataArrival(); receive() hands out one chunk per call.
    void arrive(const QString &chunk);
    void setPeer(const QString &host, const QString &address, qint32 port);
    void setServerEchoes(bool echoes);
    // What receive() returns as its count for the next call, whatever the text (default: length).
    void forceNextCount(qint32 count)
    {
        m_forcedCount = count;
        m_forceCount = true;
    }

    QStringList log;
    QStringList chunks;
    QSize windowSize;
    int m_state = Closed;

private:
    QString m_peerHost;
    QString m_peerAddress;
    qint32 m_peerPort = 0;
    bool m_echoes = false;
    bool m_forceCount = false;
    qint32 m_forcedCount = 0;
};
