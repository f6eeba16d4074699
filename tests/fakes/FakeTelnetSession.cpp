#include "FakeTelnetSession.h"

void FakeTelnetSession::connectToHost(const QString &host, qint32 port)
{
    log << QStringLiteral("connectToHost=%1,%2").arg(host).arg(port);
}

qint32 FakeTelnetSession::receive(QString &text)
{
    log << QStringLiteral("receive");
    text = chunks.isEmpty() ? QString() : chunks.takeFirst();
    if (m_forceCount) {
        m_forceCount = false;
        return m_forcedCount;
    }
    return static_cast<qint32>(text.size());
}

void FakeTelnetSession::send(QString &text) { log << QStringLiteral("send=") + text; }

void FakeTelnetSession::sendAnswer(QString &text) { log << QStringLiteral("answer=") + text; }

void FakeTelnetSession::close() { log << QStringLiteral("close"); }

void FakeTelnetSession::changeState(int state)
{
    m_state = state;
    emit stateChanged();
}

void FakeTelnetSession::arrive(const QString &chunk)
{
    chunks << chunk;
    emit dataArrival();
}

void FakeTelnetSession::setPeer(const QString &host, const QString &address, qint32 port)
{
    m_peerHost = host;
    m_peerAddress = address;
    m_peerPort = port;
}

void FakeTelnetSession::setServerEchoes(bool echoes)
{
    m_echoes = echoes;
    emit serverEchoChanged(echoes);
}
