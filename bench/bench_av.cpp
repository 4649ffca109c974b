// qvelnor-bench av --seconds S [--skew-ms N] [--fps F]
//
// Sound against pictures: one client view, logged in to the simulated
// recorder streaming video and sound, with two-way audio granted. For every
// sound block played it takes the block's time stamp minus the time stamp of
// the last picture drawn as the device takes the block; it prints the median,
// 99th percentile and largest of that offset (absolute, in ms), its signed
// median and 1st and 99th percentiles (positive: the sound ahead of the
// picture), the median age in stream time of the sound heard and of the
// picture shown then, the blocks played, dropped and missed (a late refill),
// and the time muted. The recorder's sound may be skewed against its pictures
// (--skew-ms), to watch the sync rule at work.
//
// Sound plays through the audio system's default driver unless
// SDL_AUDIODRIVER says otherwise (the disk driver needs no device).

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_modes.h"
#include "bench/percentile.h"
#include "client/velnor_client_view.h"
#include "outside/pixmart/pixmart.h"
#include "platform/message_box.h"
#include "recorder/recorder.h"

namespace {

using bench::Percentile;

std::uint32_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Runs the event loop until pred() holds or ms have passed.
template <typename F>
bool PumpUntil(F pred, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace

namespace bench {

int RunAv(int argc, char** argv) {
    double seconds = 60;
    int skewMs = 0;
    int fps = 30;
    for (int i = 0; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--seconds") {
            seconds = std::atof(v);
        } else if (k == "--skew-ms") {
            skewMs = std::atoi(v);
        } else if (k == "--fps") {
            fps = std::atoi(v);
        } else {
            std::fprintf(stderr, "av: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (argc % 2 != 0 || seconds <= 0 || fps < 1 || fps > 60) {
        std::fprintf(stderr, "av: --seconds > 0, --fps 1-60\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "qvelnor-bench";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    recorder::RecorderConfig config;
    config.port = 0;
    config.streamVideo = true;
    config.streamSound = true;
    config.fps = fps;
    config.initialLayout = 1;
    config.audioSkewMs = skewMs;
    config.keepReceived = 0;
    // The recorder's stream clock as the frames leave (stamp in the high
    // half, steady ms in the low), to tell how old sound and picture are.
    std::atomic<std::uint64_t> streamClock{0};
    config.onVideoSending = [&](std::uint32_t stamp) {
        streamClock.store(std::uint64_t{stamp} << 32 | SteadyMs(), std::memory_order_relaxed);
    };
    recorder::Recorder rec;
    std::string error;
    if (!rec.Start(config, &error)) {
        std::fprintf(stderr, "av: %s\n", error.c_str());
        return 1;
    }

    std::mutex offsetsLock;
    std::vector<double> offsets;
    std::vector<double> soundAges;    // stream time now minus the block's stamp
    std::vector<double> pictureAges;  // ... minus the last drawn picture's
    offsets.reserve(static_cast<std::size_t>(seconds * 20) + 100);
    soundAges.reserve(offsets.capacity());
    pictureAges.reserve(offsets.capacity());
    SetMessageBoxAnswerer([](const QString& text) {
        std::fprintf(stderr, "av: message box: %s\n", qPrintable(text));
    });
    BLDAPI_Initialize("ResKV.dll", 1);
    auto* view = new VelnorClientView;
    view->SetSoundPlayObserver([&](std::uint32_t block, std::uint32_t video) {
        const auto d = static_cast<std::int32_t>(block - video);
        const std::uint64_t clock = streamClock.load(std::memory_order_relaxed);
        const auto now = static_cast<std::uint32_t>(clock >> 32) +
                         (SteadyMs() - static_cast<std::uint32_t>(clock));
        std::lock_guard<std::mutex> lock(offsetsLock);
        offsets.push_back(static_cast<double>(d));
        soundAges.push_back(static_cast<std::int32_t>(now - block));
        pictureAges.push_back(static_cast<std::int32_t>(now - video));
    });
    view->Initialise();
    view->SetEditText(IDC_ADDRESS, u"127.0.0.1");
    const std::string port = std::to_string(rec.Port());
    view->SetEditText(IDC_PORT, std::u16string(port.begin(), port.end()));
    view->SetEditText(IDC_USER, u"admin");
    view->SetEditText(IDC_PASSWORD, u"1234");
    view->OnBarCommand(kBtnConnect);
    if (!PumpUntil([&] { return view->GetConnectState() == ConnectState::LoggedIn; }, 10000)) {
        std::fprintf(stderr, "av: no login\n");
        return 1;
    }
    view->SetButtonChecked(kBtnTalk, true);
    view->OnBarCommand(kBtnTalk);
    if (!PumpUntil([&] { return view->GetAudioState() == AudioState::Active; }, 10000)) {
        std::fprintf(stderr, "av: talk not granted\n");
        return 1;
    }
    PumpUntil([] { return false; }, static_cast<int>(seconds * 1000));

    const SoundPlayer::Counters& c = view->SoundCounters();
    const std::uint64_t played = c.played.load();
    const std::uint64_t dropped = c.dropped.load();
    const std::uint64_t muted = c.muted.load();
    const std::uint64_t missed = c.missed.load();
    std::vector<double> signedSample;
    std::vector<double> soundAgeSample;
    std::vector<double> pictureAgeSample;
    {
        std::lock_guard<std::mutex> lock(offsetsLock);
        signedSample = offsets;
        soundAgeSample = soundAges;
        pictureAgeSample = pictureAges;
    }
    std::vector<double> sample;
    for (double d : signedSample) {
        sample.push_back(std::abs(d));
    }
    view->DestroyWindow();
    PumpUntil([] { return false; }, 50);
    rec.Stop();

    std::printf("seconds %.1f\n", seconds);
    std::printf("skew_ms %d\n", skewMs);
    std::printf("frame_interval_ms %d\n", 1000 / fps);
    std::printf("blocks_played %llu\n", static_cast<unsigned long long>(played));
    std::printf("blocks_dropped %llu\n", static_cast<unsigned long long>(dropped));
    std::printf("muted_ms %llu\n", static_cast<unsigned long long>(muted * 50));
    // Slots the device reached before the player thread refilled them.
    std::printf("blocks_missed %llu\n", static_cast<unsigned long long>(missed));
    // Signed: positive when the sound played is ahead of the picture shown.
    std::printf("median_signed_ms %.1f\n", Percentile(signedSample, 0.5));
    std::printf("p1_signed_ms %.1f\n", Percentile(signedSample, 0.01));
    std::printf("p99_signed_ms %.1f\n", Percentile(signedSample, 0.99));
    // How old each is in stream time as the block is heard: the offset is
    // the picture's age less the sound's.
    std::printf("median_sound_age_ms %.1f\n", Percentile(soundAgeSample, 0.5));
    std::printf("median_picture_age_ms %.1f\n", Percentile(pictureAgeSample, 0.5));
    std::printf("median_ms %.1f\n", Percentile(sample, 0.5));
    std::printf("p99_ms %.1f\n", Percentile(sample, 0.99));
    std::printf("max_ms %.1f\n",
                sample.empty() ? 0.0 : *std::max_element(sample.begin(), sample.end()));
    return 0;
}

}  // namespace bench
