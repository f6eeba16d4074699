// Prints three figures of the media players: how long a sound effect takes from the request to its
// first audible sample in the mixed output, how long a tune change holds the UI thread, and what
// MIDI synthesis costs in CPU time per second of music. Runs on SDL's disk driver (output to a scratch file)
// so it needs no sound card.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <SDL_mixer.h>

#include "components/media/SdlMediaPlayer.h"
#include "components/statusbar/StatusBar.h"
#include "session/Playback.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAudibleLevel = 1000;
// Players' errors would go to the status line; the bench prints what it measures instead.
class NoStatusLine final : public StatusBar {
public:
    void setStatusText(const QString &) override { }
    QString statusText() const override { return {}; }
} g_noStatusLine;

std::atomic<qint64> g_mixedFrames { 0 };
std::atomic<qint64> g_firstAudibleNs { 0 }; // steady-clock time of the first loud buffer, 0 = none yet

// Runs on the audio thread after each mix.
void tap(void *, Uint8 *stream, int bytes)
{
    const auto *samples = reinterpret_cast<const Sint16 *>(stream);
    g_mixedFrames += bytes / 4;
    if (g_firstAudibleNs.load() != 0)
        return;
    for (int i = 0; i < bytes / 2; ++i) {
        if (std::abs(int(samples[i])) > kAudibleLevel) {
            g_firstAudibleNs = Clock::now().time_since_epoch().count();
            return;
        }
    }
}

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Lets the event loop run until `done` holds or `limitMs` has passed.
template <typename Done> bool runUntil(Done done, int limitMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done() && Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void effectLatency(const QString &startDirectory, const QString &scratch)
{
    qputenv("SDL_DISKAUDIOFILE", QDir(scratch).filePath(QStringLiteral("latency.raw")).toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY"); // real-time pacing, as a sound card would take the samples
    SdlMediaPlayer MMControl1;
    std::vector<double> ms;
    std::vector<double> callMs;
    for (int i = 0; i < 21; ++i) {
        // Requests land at any point of the mixer's cycle, as a server's markup would.
        runUntil([] { return false; }, std::rand() % 30);
        g_firstAudibleNs = 0;
        const auto start = Clock::now();
        PlaySoundEffect(MMControl1, QStringLiteral("bell"), true, startDirectory, g_noStatusLine);
        callMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (i == 0)
            Mix_SetPostMix(&tap, nullptr); // the device opened inside the first request
        if (!runUntil([] { return g_firstAudibleNs.load() != 0; }, 2000)) {
            std::printf("effect latency: no audible output (error %d)\n", int(MMControl1.errorNumber()));
            return;
        }
        const double took = double(g_firstAudibleNs.load() - start.time_since_epoch().count()) / 1e6;
        if (i > 0) // the first request also opened the audio device
            ms.push_back(took);
        else
            std::printf("effect latency, first request (opens the device): %.1f ms\n", took);
    }
    Mix_SetPostMix(nullptr, nullptr);
    std::printf(
        "PlaySoundEffect call itself (close, check, start; the file read and decoded the first time only): median %.2f ms\n", median(callMs));
    std::printf(
        "effect latency, PlaySoundEffect to first audible sample: median %.1f ms, max %.1f ms (%zu runs)\n",
        median(ms), *std::max_element(ms.begin(), ms.end()), ms.size());
}

// How long PlayMusic holds the UI thread when it replaces the tune that plays with another, the
// room change a world's markup asks for most often.
void tuneChange(const QString &startDirectory, const QString &scratch)
{
    qputenv("SDL_DISKAUDIOFILE", QDir(scratch).filePath(QStringLiteral("change.raw")).toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY");
    SdlMediaPlayer MMControl2;
    const char *const tunes[] = { "town", "tavern", "forest", "crypt" };
    std::vector<double> ms;
    for (int i = 0; i < 41; ++i) {
        const auto start = Clock::now();
        PlayMusic(MMControl2, QLatin1String(tunes[i % 4]), startDirectory, g_noStatusLine);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (MMControl2.errorNumber() != 0) {
            std::printf("tune change: error %d\n", int(MMControl2.errorNumber()));
            return;
        }
        if (i == 0)
            std::printf("tune change, first tune (which starts the soundfont loading in the background): %.1f ms\n", took);
        else
            ms.push_back(took);
        runUntil([] { return false; }, 10 + std::rand() % 40); // the tune gets going, as between rooms
    }
    std::printf("tune change, PlayMusic while another tune plays: median %.2f ms, max %.2f ms (%zu runs)\n",
        median(ms), *std::max_element(ms.begin(), ms.end()), ms.size());
}

// CPU time per second of mixed output while `player` plays to its end; `player` is opened.
double cpuPerAudioSecond(MediaPlayer &player, double &audioSeconds)
{
    QSignalSpy done(&player, &MediaPlayer::done);
    const qint64 framesBefore = g_mixedFrames.load();
    const double cpuBefore = cpuSeconds();
    player.setNotify(true);
    player.setCommand(QStringLiteral("Play"));
    runUntil([&] { return done.count() > 0; }, 120000);
    audioSeconds = double(g_mixedFrames.load() - framesBefore) / 44100;
    return audioSeconds > 0 ? (cpuSeconds() - cpuBefore) / audioSeconds : 0;
}

void synthesisCost(const QString &startDirectory, const QString &scratch)
{
    qputenv("SDL_DISKAUDIOFILE", QDir(scratch).filePath(QStringLiteral("synth.raw")).toLocal8Bit());
    qputenv("SDL_DISKAUDIODELAY", "0"); // as fast as the mixer can go: the CPU is the limit
    SdlMediaPlayer silence; // a baseline: the same mixing with a WAV of the same length
    SdlMediaPlayer music;
    for (const char *tune : { "town", "tavern", "forest", "crypt" }) {
        music.setDeviceType(QStringLiteral("Sequencer"));
        music.setFileName(startDirectory + QStringLiteral("/sounds/%1.mid").arg(QLatin1String(tune)));
        music.setCommand(QStringLiteral("Open"));
        if (music.errorNumber() != 0) {
            std::printf("synthesis: %s.mid does not open (error %d)\n", tune, int(music.errorNumber()));
            return;
        }
        Mix_SetPostMix(&tap, nullptr);
        double seconds = 0;
        const double cost = cpuPerAudioSecond(music, seconds);
        std::printf("MIDI synthesis, %s.mid: %.1f ms CPU per second of music (%.1f s of music)\n", tune,
            cost * 1000, seconds);
        music.setCommand(QStringLiteral("Close"));
    }
    silence.setDeviceType(QStringLiteral("WaveAudio"));
    silence.setFileName(startDirectory + QStringLiteral("/sounds/thunder.wav"));
    silence.setCommand(QStringLiteral("Open"));
    double seconds = 0;
    const double cost = cpuPerAudioSecond(silence, seconds);
    std::printf("baseline, thunder.wav through the same mixer: %.1f ms CPU per second of output (%.1f s)\n",
        cost * 1000, seconds);
    Mix_SetPostMix(nullptr, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString startDirectory
        = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TESSALY_SOURCE_DIR "/start");
    QTemporaryDir scratch;
    qputenv("SDL_AUDIODRIVER", "disk");
    effectLatency(startDirectory, scratch.path());
    tuneChange(startDirectory, scratch.path());
    synthesisCost(startDirectory, scratch.path());
    return 0;
}
