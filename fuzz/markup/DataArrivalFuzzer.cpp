#include <cstddef>
#include <cstdint>

#include <QApplication>
#include <QStringList>

#include "FakeMediaPlayer.h"
#include "FakeStatusBar.h"
#include "FakeTelnetSession.h"
#include "FakeTerminal.h"
#include "FakeUi.h"
#include "session/Markup.h"
#include "session/SessionHandlers.h"
#include "session/SessionWindow.h"

// One received chunk through the data-arrival handler, with recorders for terminal and players.
// Input: one byte of switches, then the chunk as UTF-8.
//   bit 0: the waiting events unload the terminal window at the first chance
//   bit 1: opening a tune fails; bit 2: playing an effect fails
namespace {

const QString kStart = QStringLiteral("/start");

class RecordingWindow : public SessionWindow {
public:
    Terminal &terminal() override { return vt; }
    MediaPlayer &soundPlayer() override { return sound; }
    MediaPlayer &musicPlayer() override { return music; }
    QString caption() const override { return QStringLiteral("Telnet"); }
    void hideWindow() override { }

    FakeTerminal vt;
    FakeMediaPlayer sound;
    FakeMediaPlayer music;
};

// Every file a player is pointed at lies directly in the sounds folder, whatever the server sent.
void checkFiles(const FakeMediaPlayer &player, const QString &extension)
{
    const QString folder = kStart + QStringLiteral("/sounds/");
    for (const QString &line : player.log) {
        if (!line.startsWith(QLatin1String("FileName=")))
            continue;
        const QString path = line.mid(9);
        if (path.isEmpty())
            continue;
        if (!path.startsWith(folder) || !path.endsWith(extension))
            __builtin_trap();
        const QString name = path.mid(folder.size());
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || name.contains(QLatin1Char(':')))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t switches = data[0];
    const QString chunk
        = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));

    FakeTelnetSession telnet;
    FakeEventPump pump;
    FakePrompts prompts;
    FakeMousePointer pointer;
    FakeStatusBar status;
    RecordingWindow window;
    bool loaded = true;
    if (switches & 1)
        pump.pending << [&loaded] { loaded = false; };
    if (switches & 2)
        window.music.failCommand(QStringLiteral("Open"), 263);
    if (switches & 4)
        window.sound.failCommand(QStringLiteral("Play"), 263);

    SessionHandlers handlers({ telnet, pump, prompts, pointer, status,
        [&]() -> SessionWindow * { return loaded ? &window : nullptr; }, [](bool) {}, kStart,
        QStringLiteral("Tessaly") });
    telnet.chunks << chunk;
    handlers.Telnet1_DataArrival();

    // The terminal shows exactly what the cut keeps, or nothing when the chunk is dropped.
    const std::optional<Markup::Result> cut = Markup::cut(chunk);
    const QStringList expected = cut && !chunk.isEmpty() ? QStringList { cut->text } : QStringList {};
    if (window.vt.written != expected)
        __builtin_trap();
    if (cut && cut->text.size() > chunk.size())
        __builtin_trap();
    checkFiles(window.music, QStringLiteral(".mid"));
    checkFiles(window.sound, QStringLiteral(".wav"));
    if (!prompts.messages.isEmpty())
        __builtin_trap(); // data never raises a dialog
    return 0;
}
