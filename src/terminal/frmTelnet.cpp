#include "frmTelnet.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QScreen>

#include "base/Twips.h"
#include "components/media/MediaPlayer.h"
#include "components/telnet/TelnetSession.h"
#include "components/ui/MousePointer.h"
#include "components/ui/Prompts.h"
#include "components/vt/Terminal.h"
#include "terminal/TerminalLayout.h"

namespace {

constexpr double kVtDesignLeft = 120;
constexpr double kVtDesignTop = 120;
constexpr double kVtDesignWidth = 9852;
constexpr double kVtDesignHeight = 6012;
constexpr double kClientWidthTwips = 10068;
constexpr double kClientHeightTwips = 6252;

void closePlayer(MediaPlayer &player)
{
    player.setNotify(false);
    player.setWait(true);
    player.setCommand(QStringLiteral("Close"));
}

} // namespace

frmTelnet::frmTelnet(Parts parts, Links links, QWidget *parent)
    : QMdiSubWindow(parent, Qt::FramelessWindowHint)
    , m_parts(std::move(parts))
    , m_links(std::move(links))
    , m_client(new QWidget(this))
{
    setObjectName(QStringLiteral("frmTelnet"));
    setWindowTitle(tr("Telnet"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_client->setAutoFillBackground(true);
    QPalette palette = m_client->palette();
    palette.setColor(QPalette::Window, QColor(128, 0, 0));
    m_client->setPalette(palette);
    setWidget(m_client);
    moveTwips(0, 0, kClientWidthTwips, kClientHeightTwips);

    Vt1 = m_parts.makeTerminal(m_client);
    Vt1->setObjectName(QStringLiteral("Vt1"));
    Vt1->setFontName(QStringLiteral("VT220_ascii"));
    Vt1->setFontSize(12);
    Vt1->moveTwips(kVtDesignLeft, kVtDesignTop, kVtDesignWidth, kVtDesignHeight);
    // Typing is possible only once the session is connected.
    Vt1->setEnabled(false);
    MMControl1 = m_parts.makePlayer(this);
    MMControl1->setObjectName(QStringLiteral("MMControl1"));
    MMControl1->setDeviceType(QStringLiteral("WaveAudio"));
    MMControl2 = m_parts.makePlayer(this);
    MMControl2->setObjectName(QStringLiteral("MMControl2"));
    MMControl2->setDeviceType(QStringLiteral("Sequencer"));

    connect(Vt1, &Terminal::TypedData, this, &frmTelnet::Vt1_TypedData);
    connect(Vt1, &Terminal::AnswerData, this, &frmTelnet::Vt1_AnswerData);
    connect(&m_links.telnet, &TelnetSession::serverEchoChanged, Vt1, &Terminal::setServerEchoes);
    // Comes after the prompt's text was written: the terminal's cursor stands at its end.
    connect(&m_links.telnet, &TelnetSession::promptReceived, Vt1, &Terminal::markPrompt);
    // The world is told the size actually shown, now and whenever it changes.
    connect(Vt1, &Terminal::sizeChanged, this,
        [this](int columns, int rows) { m_links.telnet.setWindowSize(columns, rows); });
    Vt1->setServerEchoes(m_links.telnet.serverEchoes());
}

QString frmTelnet::caption() const { return windowTitle(); }

void frmTelnet::hideWindow() { hide(); }

qint32 frmTelnet::hdc() { return m_parts.hdcFor ? m_parts.hdcFor(this) : 0; }

void frmTelnet::Form_Load()
{
    m_links.pointer.setBusy();
    const QSizeF main = m_links.mainClientTwips();
    moveTwips(0, 0, main.width(), main.height());
    QObject *scrRes = m_parts.makeScrRes(nullptr);

    Terminal &vt = *Vt1;
    const QSizeF client = clientTwips();
    vt.setAnswerback(QString());
    vt.setNewLineMode(false);
    vt.setReverseVideo(false);
    vt.setAutoWrap(true);
    vt.setBackColor(QColor(0, 0, 0));
    vt.setCursorVisible(true);
    vt.setRepaintCapMs(40);
    vt.setBoldColor(QColor(255, 255, 255));
    vt.setScrollbackPages(300);
    vt.setColumns(80);
    vt.setCursorStyle(0);
    vt.setForeColor(QColor(128, 128, 128));
    vt.setHeightTwips(client.height() - 2 * vt.topTwips());
    vt.setBellMode(0);
    vt.setLineSpacingPx(0);
    vt.setApplicationKeypad(false);
    vt.setApplicationCursorKeys(false);
    vt.setCursorBlinkTenths(5);
    vt.setTabStops(QStringLiteral("9,17,25,33,41,49,57,65,73"));
    vt.setWidthTwips(client.width() - 2 * vt.leftTwips());

    const ScreenMetrics screen = screenMetrics();
    const qint16 screenPx = TerminalLayout::screenWidthPx(screen.widthTwips, screen.twipsPerPixelX);
    const int columns = vt.Columns() == 80 ? 80 : 132;

    vt.setFontName(QStringLiteral("VT220_ascii"));
    vt.setFontBold(false);
    vt.setRows(30);
    const TerminalLayout::FontChoice font = TerminalLayout::chooseFont(columns, screenPx);
    if (columns == 132)
        vt.setFontName(font.fontName);
    vt.setFontSize(font.sizeFor(currentHdpi(scrRes)));
    if (font.twentyFiveRows)
        vt.setRows(25);

    const TerminalLayout::Size window
        = TerminalLayout::windowSize(screen.twipsPerPixelX, screen.twipsPerPixelY, vt.Rows(), vt.CellWidth(),
            vt.CellHeight(), columns, font.reserveColumns, screen.widthTwips);
    moveTwips(TerminalLayout::centred(main.width(), window.width),
        TerminalLayout::centred(main.height(), window.height), window.width, window.height);

    const TerminalLayout::Size term = TerminalLayout::terminalSize(screen.twipsPerPixelX,
        screen.twipsPerPixelY, vt.Rows(), vt.CellWidth(), vt.CellHeight(), columns, font.reserveColumns);
    const QSizeF inner = clientTwips();
    vt.moveTwips(TerminalLayout::centred(inner.width(), term.width),
        TerminalLayout::centred(inner.height(), term.height), term.width, term.height);

    m_links.telnet.setWindowSize(vt.Columns(), vt.Rows());
    m_links.telnet.connectToHost(m_links.hostText(), TerminalLayout::portNumber(m_links.portText()));
    delete scrRes;
}

qint32 frmTelnet::currentHdpi(QObject *scrRes)
{
    qint32 dpi = 0;
    // By name, as any object answering "CurrentHDPI" with this window would do.
    if (scrRes)
        QMetaObject::invokeMethod(
            scrRes, "CurrentHDPI", Qt::DirectConnection, Q_RETURN_ARG(qint32, dpi), Q_ARG(QObject *, this));
    return dpi;
}

void frmTelnet::Vt1_TypedData(QString &text)
{
    QString copy = text;
    if (m_links.telnet.state() == TelnetSession::Connected && !copy.isEmpty())
        m_links.telnet.send(copy);
}

// Answers follow the rule of typed text, but go out as answers: they may be dropped unannounced.
void frmTelnet::Vt1_AnswerData(QString &text)
{
    QString copy = text;
    if (m_links.telnet.state() == TelnetSession::Connected && !copy.isEmpty())
        m_links.telnet.sendAnswer(copy);
}

void frmTelnet::closeEvent(QCloseEvent *event)
{
    if (!Form_QueryUnload()) {
        event->ignore();
        return;
    }
    Form_Unload();
    QMdiSubWindow::closeEvent(event);
}

bool frmTelnet::Form_QueryUnload()
{
    if (m_links.telnet.state() == TelnetSession::Closed)
        return true;
    const QMessageBox::StandardButton answer = m_links.prompts.message(
        tr("You are still connected...") + QStringLiteral("\r\n") + tr("Do you want to close the session?"),
        caption(), QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, QMessageBox::Yes);
    return answer == QMessageBox::Yes;
}

void frmTelnet::Form_Unload()
{
    m_unloaded = true;
    closePlayer(*MMControl1);
    closePlayer(*MMControl2);
    m_links.telnet.close();
    m_links.setConnectEnabled(true);
}

void frmTelnet::moveTwips(double left, double top, double width, double height)
{
    const QScreen *screen = Twips::screenOf(this);
    setGeometry(Twips::toPixelsX(left, screen), Twips::toPixelsY(top, screen),
        Twips::toPixelsX(width, screen), Twips::toPixelsY(height, screen));
}

QSizeF frmTelnet::clientTwips() const
{
    const QScreen *screen = Twips::screenOf(this);
    // From the window's own geometry: the client widget is laid out only once the window shows.
    const QSize client = contentsRect().size();
    return { Twips::fromPixelsX(client.width(), screen), Twips::fromPixelsY(client.height(), screen) };
}

frmTelnet::ScreenMetrics frmTelnet::screenMetrics() const
{
    if (m_parts.screen)
        return m_parts.screen(this);
    const QScreen *screen = Twips::screenOf(this);
    const double tppX = Twips::perPixelX(screen);
    const double tppY = Twips::perPixelY(screen);
    const int widthPx = screen ? screen->geometry().width() : 0;
    return { widthPx * tppX, tppX, tppY };
}
