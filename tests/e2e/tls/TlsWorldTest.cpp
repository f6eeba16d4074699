#include <QtTest>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <zlib.h>

#include "components/statusbar/QtStatusBar.h"
#include "components/telnet/TlsKnownHosts.h"
#include "components/telnet/TlsModule.h"
#include "e2e/ClientHarness.h"

// The whole client against a TLS world: socat's OpenSSL end takes the TLS connection and
// passes the plain stream on to a scripted world of the test's own.
class TlsWorldTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir certs;
    QTcpServer world;
    QPointer<QTcpSocket> peer;
    QByteArray received;
    QProcess tls;
    quint16 tlsPort = 0;

    static bool run(const QStringList &args)
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        openssl.start(QStringLiteral("openssl"), args);
        return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit
            && openssl.exitCode() == 0;
    }
    QString cert(const char *name) const { return certs.filePath(QString::fromLatin1(name)); }

    // A certificate for 127.0.0.1, signed by the test's authority or by itself.
    bool makeCertificate(const char *name, bool byAuthority, const char *altName = "IP:127.0.0.1") const
    {
        const QString key = cert(name) + QStringLiteral(".key");
        const QString pem = cert(name) + QStringLiteral(".pem");
        const QStringList newKey { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
        if (!byAuthority)
            return run(QStringList { "req", "-x509" } + newKey
                + QStringList { "-keyout", key, "-out", pem, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1" });
        const QString request = cert(name) + QStringLiteral(".csr");
        const QString extensions = cert(name) + QStringLiteral(".ext");
        QFile ext(extensions);
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write(QByteArray("subjectAltName=") + altName + "\n");
        ext.close();
        return run(QStringList { "req" } + newKey
                   + QStringList { "-keyout", key, "-out", request, "-subj", "/CN=127.0.0.1" })
            && run({ "x509", "-req", "-in", request, "-CA", cert("ca.pem"), "-CAkey", cert("ca.key"),
                "-CAcreateserial", "-out", pem, "-days", "2", "-extfile", extensions });
    }

    static QString fingerprint(const QString &pem)
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), { "x509", "-noout", "-fingerprint", "-sha256", "-in", pem });
        openssl.waitForFinished(30000);
        const QString out = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
        return out.mid(out.indexOf(QLatin1Char('=')) + 1);
    }

    // socat listening for TLS on a free port with `name`'s certificate, in front of the world.
    bool startTls(const char *name, quint16 port = 0)
    {
        stopTls();
        if (port == 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return false;
            port = probe.serverPort();
        }
        tlsPort = port;
        tls.setProcessChannelMode(QProcess::SeparateChannels);
        tls.start(QStringLiteral("socat"),
            { "-d", "-d",
                QStringLiteral(
                    "OPENSSL-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork,verify=0,cert=%2.pem,key=%2.key")
                    .arg(port)
                    .arg(cert(name)),
                QStringLiteral("TCP:127.0.0.1:%1").arg(world.serverPort()) });
        QByteArray log;
        return QTest::qWaitFor(
                   [&] {
                       log += tls.readAllStandardError();
                       return log.contains("listening on") || tls.state() == QProcess::NotRunning;
                   },
                   20000)
            && tls.state() == QProcess::Running;
    }
    void stopTls()
    {
        if (tls.state() == QProcess::NotRunning)
            return;
        tls.terminate();
        tls.waitForFinished(10000);
    }
    QByteArray worldLine() const { return "TLS World|tls://127.0.0.1:" + QByteArray::number(tlsPort) + "\n"; }

    static bool connectedEncrypted(const frmMain &window)
    {
        const QString status = window.statusLine().statusText();
        return status.contains(QStringLiteral(" CONNECTED at "))
            && status.contains(QStringLiteral(", encrypted (TLSv1."));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(certs.isValid());
        QVERIFY(run({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", cert("ca.key"), "-out", cert("ca.pem"), "-days", "2", "-subj",
            "/CN=Tessaly Test Authority" }));
        QVERIFY(makeCertificate("trusted", true));
        QVERIFY(makeCertificate("selfA", false));
        QVERIFY(makeCertificate("selfB", false));
        QVERIFY(makeCertificate("otherName", true, "DNS:other.example"));
        // The test's authority stands for the system's: OpenSSL reads this in place of the bundle.
        qputenv("SSL_CERT_FILE", cert("ca.pem").toLocal8Bit());
        QFile::remove(TlsKnownHosts::defaultPath());
        // The test program does not sit beside the module, as the client does.
        TlsModule::setSearchPath({ qEnvironmentVariable("TESSALY_BINARY_DIR") });
        QVERIFY(world.listen(QHostAddress::LocalHost, 0));
        connect(&world, &QTcpServer::newConnection, this, [this] {
            peer = world.nextPendingConnection();
            received.clear();
            connect(peer, &QTcpSocket::readyRead, this, [this] { received += peer->readAll(); });
        });
    }

    void cleanupTestCase() { stopTls(); }

    void init() { peer = nullptr; }

    void trustedCertificateConnectsWithoutAQuestion()
    {
        QVERIFY(startTls("trusted"));
        ClientHarness::StartDirectory start(worldLine());
        ClientHarness::Client client;
        QTRY_VERIFY_WITH_TIMEOUT(peer, 20000);
        QTRY_VERIFY(connectedEncrypted(client.window));
        QVERIFY(client.prompts.messages.isEmpty());
        peer->write("Welcome, traveller.\r\n");
        QTRY_VERIFY(ClientHarness::screenText(client.window).contains(QStringLiteral("Welcome, traveller.")));
        QWidget *vt = client.window.terminalWindow()->Vt1;
        vt->setFocus();
        QTest::keyClicks(vt, QStringLiteral("look"));
        QTest::keyClick(vt, Qt::Key_Return);
        QTRY_VERIFY(received.contains("look\r\n"));
        peer->disconnectFromHost();
        QTRY_VERIFY(client.window.connectEnabled());
    }

    // Negotiation and compressed output run over TLS as over TCP.
    void compressionOverTls()
    {
        QVERIFY(startTls("trusted"));
        ClientHarness::StartDirectory start(worldLine());
        ClientHarness::Client client;
        QTRY_VERIFY_WITH_TIMEOUT(peer, 20000);
        QTRY_VERIFY(connectedEncrypted(client.window));
        peer->write("\xff\xfb\x56"); // WILL COMPRESS2
        QTRY_VERIFY(received.contains("\xff\xfd\x56")); // DO COMPRESS2
        const QByteArray text = "Squeezed through the tunnel.\r\n" + QByteArray(60, 'z') + "\r\n";
        QByteArray packed(int(compressBound(uLong(text.size()))), '\0');
        uLongf packedSize = uLongf(packed.size());
        QCOMPARE(compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                     reinterpret_cast<const Bytef *>(text.constData()), uLong(text.size())),
            Z_OK);
        packed.resize(int(packedSize));
        peer->write(QByteArray("\xff\xfa\x56\xff\xf0", 5) + packed);
        QTRY_VERIFY(ClientHarness::screenText(client.window)
                        .contains(QStringLiteral("Squeezed through the tunnel.")));
        QVERIFY(client.prompts.messages.isEmpty());
        peer->disconnectFromHost();
        QTRY_VERIFY(client.window.connectEnabled());
    }

    // Asked once with the fingerprint; the answer is remembered for the host and port, and a
    // different certificate there later is refused without a question.
    void selfSignedAskedOnceThenRememberedAndAChangeRefused()
    {
        QVERIFY(startTls("selfA"));
        const quint16 port = tlsPort;
        ClientHarness::StartDirectory start(worldLine());
        {
            ClientHarness::Client client;
            QTRY_VERIFY_WITH_TIMEOUT(!client.prompts.messages.isEmpty(), 20000);
            const QString question = client.prompts.messages.first().text;
            QVERIFY2(question.contains(fingerprint(cert("selfA.pem"))), qPrintable(question));
            QVERIFY(question.contains(QStringLiteral("127.0.0.1:%1").arg(port)));
            QCOMPARE(client.prompts.messages.first().defaultButton, QMessageBox::No);
            QTRY_VERIFY(connectedEncrypted(client.window));
            QTRY_VERIFY(peer);
            peer->disconnectFromHost();
            QTRY_VERIFY(client.window.connectEnabled());
        }
        {
            peer = nullptr;
            ClientHarness::Client client;
            QTRY_VERIFY_WITH_TIMEOUT(peer, 20000);
            QTRY_VERIFY(connectedEncrypted(client.window));
            QVERIFY(client.prompts.messages.isEmpty());
            peer->disconnectFromHost();
            QTRY_VERIFY(client.window.connectEnabled());
        }
        QVERIFY(startTls("selfB", port));
        {
            ClientHarness::Client client;
            QTRY_VERIFY_WITH_TIMEOUT(!client.prompts.messages.isEmpty(), 20000);
            const QString refusal = client.prompts.messages.first().text;
            QVERIFY2(refusal.startsWith(
                         QStringLiteral("10 - The certificate of 127.0.0.1:%1 has changed").arg(port)),
                qPrintable(refusal));
            QVERIFY(refusal.contains(fingerprint(cert("selfB.pem"))));
            QTRY_VERIFY(client.window.connectEnabled());
            QVERIFY(!client.window.statusLine().statusText().contains(QStringLiteral("CONNECTED")));
            QCOMPARE(client.prompts.messages.size(), 1);
        }
    }

    void aCertificateTurnedDownIsNotRemembered()
    {
        QVERIFY(startTls("selfB"));
        ClientHarness::StartDirectory start(worldLine());
        for (int round = 0; round < 2; ++round) {
            ClientHarness::Client client;
            client.prompts.answers = { QMessageBox::No };
            QTRY_VERIFY_WITH_TIMEOUT(client.prompts.messages.size() == 2, 20000);
            QVERIFY(client.prompts.messages[0].text.contains(fingerprint(cert("selfB.pem"))));
            QVERIFY2(client.prompts.messages[1].text.contains(QStringLiteral("was not accepted")),
                qPrintable(client.prompts.messages[1].text));
            QTRY_VERIFY(client.window.connectEnabled());
        }
    }

    // The authority vouches for another name only: that is put to the player like a
    // self-signed certificate.
    void aTrustedCertificateForAnotherNameIsQuestioned()
    {
        QVERIFY(startTls("otherName"));
        ClientHarness::StartDirectory start(worldLine());
        ClientHarness::Client client;
        client.prompts.answers = { QMessageBox::No };
        QTRY_VERIFY_WITH_TIMEOUT(client.prompts.messages.size() == 2, 20000);
        QVERIFY2(client.prompts.messages[0].text.contains(QStringLiteral("mismatch")),
            qPrintable(client.prompts.messages[0].text));
        QTRY_VERIFY(client.window.connectEnabled());
    }

    // A plain telnet port asked for TLS says so instead of hanging or showing garbage.
    void aPlainWorldAskedForTlsSaysSo()
    {
        stopTls();
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        connect(&plain, &QTcpServer::newConnection, this, [&plain] {
            QTcpSocket *s = plain.nextPendingConnection();
            s->write("Welcome to a plain world\r\n");
            s->disconnectFromHost();
        });
        ClientHarness::StartDirectory start(
            "Plain|tls://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "\n");
        ClientHarness::Client client;
        QTRY_VERIFY_WITH_TIMEOUT(!client.prompts.messages.isEmpty(), 20000);
        QVERIFY2(client.prompts.messages.first().text.startsWith(
                     QStringLiteral("9 - The secure connection could not be set up")),
            qPrintable(client.prompts.messages.first().text));
        QTRY_VERIFY(client.window.connectEnabled());
    }

    // Without the TLS module a TLS world is refused with the reason, before any connection;
    // the module found again serves the next connection.
    void aMissingTlsModuleIsReported()
    {
        QVERIFY(startTls("trusted"));
        ClientHarness::StartDirectory start(worldLine());
        QTemporaryDir empty;
        TlsModule::setSearchPath({ empty.path() });
        {
            ClientHarness::Client client;
            QTRY_VERIFY_WITH_TIMEOUT(!client.prompts.messages.isEmpty(), 20000);
            const QString message = client.prompts.messages.first().text;
            QVERIFY2(
                message.startsWith(QStringLiteral("9 - The secure connection could not be set up: the "
                                                  "encryption support is missing: no libtessaly-tls.so in ")
                    + empty.path()),
                qPrintable(message));
            QTRY_VERIFY(client.window.connectEnabled());
            QVERIFY(!peer);
        }
        TlsModule::setSearchPath({ qEnvironmentVariable("TESSALY_BINARY_DIR") });
        ClientHarness::Client client;
        QTRY_VERIFY_WITH_TIMEOUT(peer, 20000);
        QTRY_VERIFY(connectedEncrypted(client.window));
        peer->disconnectFromHost();
        QTRY_VERIFY(client.window.connectEnabled());
    }
};

QTEST_MAIN(TlsWorldTest)
#include "TlsWorldTest.moc"
