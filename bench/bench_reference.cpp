// pipeline-reference: the comparison viewer of the pipeline benchmark, a plain
// software player: libavcodec decodes the H.264 file unit by unit at its frame
// rate, libswscale converts each picture to 32-bit at the window's size, and
// an SDL2 software renderer shows it (SDL_UpdateTexture, SDL_RenderCopy,
// SDL_RenderPresent). Without a display, SDL's dummy video driver stands in,
// which still renders into its window surface in memory.
//
// Reports like a pipeline client when its standard input closes: its CPU time
// from the first picture on and the pictures it showed.

#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/annexb.h"
#include "bench/bench_modes.h"

namespace bench {

namespace {

double CpuMs(const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Reads the whole file in 64 KiB pieces; a file that cannot be opened gives an empty vector, which
// then leaves no access units and ends in the usage message.
std::vector<std::uint8_t> ReadFile(const char* path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return bytes;
    std::uint8_t chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

}  // namespace

int RunPipelineReference(int argc, char** argv) {
    const char* path = nullptr;
    int fps = 30;
    int width = 720, height = 480;
    // Arguments are taken in flag-value pairs, so an unknown flag also skips the word after it; a
    // --size that sscanf cannot read leaves the default 720x480, or changes only the width if just
    // that part parses.
    for (int i = 0; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--file") == 0)
            path = argv[i + 1];
        else if (std::strcmp(argv[i], "--fps") == 0)
            fps = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--size") == 0)
            std::sscanf(argv[i + 1], "%dx%d", &width, &height);
    }
    const std::vector<std::uint8_t> stream =
        path != nullptr ? ReadFile(path) : std::vector<std::uint8_t>{};
    const std::vector<AccessUnit> units = SplitAccessUnits(stream.data(), stream.size());
    if (units.empty() || fps < 1 || width < 16 || height < 16) {
        std::fprintf(stderr, "pipeline-reference: --file FILE.h264 [--fps F] [--size WxH]\n");
        return 2;
    }

    // With neither display variable set, the dummy driver is chosen, but the last argument 0 keeps
    // any driver the caller already named in SDL_VIDEODRIVER.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("SDL_VIDEODRIVER", "dummy", 0);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "pipeline-reference: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("reference", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, width, height, 0);
    SDL_Renderer* renderer =
        window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer != nullptr
                               ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                   SDL_TEXTUREACCESS_STREAMING, width, height)
                               : nullptr;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (texture == nullptr || context == nullptr) {
        std::fprintf(stderr, "pipeline-reference: cannot set up: %s\n", SDL_GetError());
        return 1;
    }
    context->thread_count = 1;  // one decoding thread, as the client has
    if (avcodec_open2(context, codec, nullptr) < 0)
        return 1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;

    // The parent closes our standard input when the run is over.
    std::atomic<bool> stop{false};
    // Any bytes the parent writes are read and dropped; only end of file or a read error ends the
    // run.
    std::thread watcher([&] {
        char buf[64];
        while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
        stop = true;
    });

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    rusage first{};
    std::uint64_t shown = 0;
    // The stop flag is checked once per tick, so the loop can run up to one frame period after
    // standard input closes.
    for (std::uint64_t n = 0; !stop; ++n) {
        // Each unit has a fixed deadline from the start rather than a sleep after the previous
        // one, so slow frames do not push later ones back: at 30 fps unit 3 is due 100 ms in.
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(n * 1'000'000'000 / fps));
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        // The units repeat from the first once the file is used up, so the run lasts as long as
        // the parent keeps standard input open.
        const AccessUnit& u = units[n % units.size()];
        packet->data = const_cast<std::uint8_t*>(stream.data() + u.offset);
        packet->size = static_cast<int>(u.size);
        // A unit the decoder refuses is skipped; the next one still waits for its own deadline.
        if (avcodec_send_packet(context, packet) < 0)
            continue;
        while (avcodec_receive_frame(context, frame) == 0) {
            // The cached context is rebuilt only when the decoded size or pixel format changes,
            // and every picture is scaled to the window's size; on a little-endian machine BGRA
            // bytes are the ARGB8888 layout the texture uses.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), width, height,
                                          AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            void* pixels = nullptr;
            int pitch = 0;
            // A picture that cannot be scaled or whose texture cannot be locked is dropped and not
            // counted as shown.
            if (scaler != nullptr && SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
                std::uint8_t* const dst[4] = {static_cast<std::uint8_t*>(pixels), nullptr, nullptr,
                                              nullptr};
                const int dstStride[4] = {pitch, 0, 0, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                SDL_UnlockTexture(texture);
                SDL_RenderClear(renderer);
                SDL_RenderCopy(renderer, texture, nullptr, nullptr);
                SDL_RenderPresent(renderer);
                // CPU time counts from the first picture shown, leaving setup out; if none is ever
                // shown, first stays all zero and cpu_ms is the process's whole CPU time.
                if (shown++ == 0)
                    getrusage(RUSAGE_SELF, &first);
            }
            av_frame_unref(frame);
        }
    }
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    // The watcher has already finished by now, since stop is set only as it exits.
    watcher.join();
    std::printf("cpu_ms %.1f\nshown %llu\n", CpuMs(end) - CpuMs(first),
                static_cast<unsigned long long>(shown));
    std::fflush(stdout);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

}  // namespace bench
