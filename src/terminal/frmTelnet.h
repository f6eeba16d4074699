#pragma once

#include <functional>

#include <QMdiSubWindow>

#include "session/SessionWindow.h"

class MediaPlayer;
class MousePointer;
class Prompts;
class Terminal;
class TelnetSession;

// The terminal window: the one child of the main window's document area. Construction is its
// "load": it builds Vt1 and both players; Form_Load() runs the set-up that sizes everything in
// character cells and opens the session. Closing it asks while a session is open, then unloads.
class frmTelnet : public QMdiSubWindow, public SessionWindow {
    Q_OBJECT
    Q_PROPERTY(qint32 hdc READ hdc)
public:
    // The screen as the set-up sees it: width in twips and twips per pixel in each direction.
    struct ScreenMetrics {
        double widthTwips;
        double twipsPerPixelX;
        double twipsPerPixelY;
    };

    // Everything the window builds or measures, replaceable in tests.
    struct Parts {
        std::function<Terminal *(QWidget *parent)> makeTerminal;
        std::function<MediaPlayer *(QObject *parent)> makePlayer;
        std::function<QObject *(QObject *parent)> makeScrRes; // answers "CurrentHDPI" by name
        std::function<qint32(QWidget *window)> hdcFor;
        std::function<ScreenMetrics(const QWidget *window)> screen; // null: the real screen
    };

    // What the window reads from and does to the rest of the program.
    struct Links {
        TelnetSession &telnet;
        Prompts &prompts;
        MousePointer &pointer;
        std::function<QString()> hostText; // txtHost of the connect dialog
        std::function<QString()> portText; // txtPort of the connect dialog
        std::function<QSizeF()> mainClientTwips; // the document area's size
        std::function<void(bool)> setConnectEnabled; // mnuConnect
    };

    frmTelnet(Parts parts, Links links, QWidget *parent = nullptr);

    void Form_Load();

    Terminal &terminal() override { return *Vt1; }
    MediaPlayer &soundPlayer() override { return *MMControl1; }
    MediaPlayer &musicPlayer() override { return *MMControl2; }
    QString caption() const override;
    void hideWindow() override;

    qint32 hdc();
    // The size it has: its contents are placed by hand, with no layout to ask, and a cascade
    // sizes each window to its hint.
    QSize sizeHint() const override { return size(); }
    // True once the window has unloaded; it is deleted a moment later.
    bool isUnloaded() const { return m_unloaded; }

    Terminal *Vt1;
    MediaPlayer *MMControl1; // sound effects, "WaveAudio"
    MediaPlayer *MMControl2; // music, "Sequencer"

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Vt1_TypedData(QString &text);
    void Vt1_AnswerData(QString &text);
    bool Form_QueryUnload();
    void Form_Unload();
    void moveTwips(double left, double top, double width, double height);
    QSizeF clientTwips() const;
    ScreenMetrics screenMetrics() const;
    qint32 currentHdpi(QObject *scrRes);

    Parts m_parts;
    Links m_links;
    QWidget *m_client;
    bool m_unloaded = false;
};
