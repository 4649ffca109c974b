// qvelnor-bench pipeline-client --port P (started by the pipeline benchmark)
//
// One client view of the pipeline benchmark (bench_pipeline.cpp) against the
// recorder on port P: it times each decode, notes when each picture is first
// painted and counts the allocations on the decode and display threads, and
// reports them (pipeline_report.h).

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_modes.h"
#include "bench/pipeline_report.h"
#include "bench/stall_watch.h"
#include "client/velnor_client_view.h"
#include "outside/pixmart/pixmart.h"
#include "outside/viewcore/viewcore_debug.h"
#include "platform/stage_costs.h"

namespace {

using bench::kPainting;
using bench::kStages;
using bench::NowNs;
using stage_costs::Stage;

// --- allocation counting, on the threads the wrappers below mark -------------

// 0: not counted; 1: the decode thread; 2: the display thread.
thread_local int t_mediaThread = 0;
thread_local bool t_inOperatorNew = false;
std::atomic<bool> g_countAllocations{false};
std::atomic<std::uint64_t> g_allocations[3];

void NoteAllocation() {
    if (t_mediaThread != 0 && !t_inOperatorNew &&
        g_countAllocations.load(std::memory_order_relaxed)) {
        g_allocations[t_mediaThread].fetch_add(1, std::memory_order_relaxed);
    }
}

// --- the client process --------------------------------------------------------

struct FrameRecord {
    std::uint32_t timeStampMs;
    int picture;  // the display's number for it (DPMGAPI_DebugFramesShown)
    std::int64_t decodeNs;
};

// When each picture was first painted, by the display's number; written and
// read on the window thread only.
constexpr int kMaxPictures = 1 << 16;
std::vector<std::int64_t> g_paintedNs(kMaxPictures, 0);

void OnPainted(int picture) {
    if (picture > 0 && picture < kMaxPictures) {
        g_paintedNs[static_cast<std::size_t>(picture)] = NowNs();
    }
    static bool told = false;
    if (!told) {
        // The parent waits for every client to be painting before it measures.
        told = ::write(STDOUT_FILENO, kPainting, std::strlen(kPainting)) > 0;
    }
}

// Times each decode; the decode thread's allocations count.
class TimingDecoder : public VideoDecoder {
public:
    explicit TimingDecoder(VideoDecoder& real) : m_real(real) {}
    std::uint32_t Init() override { return m_real.Init(); }
    int Decode(std::uint32_t h, DecodeFrameParams* p) override {
        t_mediaThread = 1;
        const std::int64_t start = NowNs();
        const int r = m_real.Decode(h, p);
        m_lastDecodeNs.store(NowNs() - start);
        return r;
    }
    void MemClear(std::uint32_t h) override { m_real.MemClear(h); }
    void Reset(std::uint32_t h) override { m_real.Reset(h); }
    void Uninit(std::uint32_t h) override { m_real.Uninit(h); }
    std::int64_t LastDecodeNs() const { return m_lastDecodeNs.load(); }

private:
    VideoDecoder& m_real;
    std::atomic<std::int64_t> m_lastDecodeNs{0};
};

// Records each picture handed to the display under the display's number for
// it; the display thread's allocations count from the first picture on.
class TimingSink : public DisplaySink {
public:
    TimingSink(DisplaySink& real, const TimingDecoder& decoder) : m_real(real), m_decoder(decoder) {
        m_frames.reserve(1 << 16);
    }
    bool TakesLentPictures() const override { return m_real.TakesLentPictures(); }
    bool LastPictureUnpainted() const override { return m_real.LastPictureUnpainted(); }
    void SetDivision(std::uint32_t a, std::uint32_t b) override { m_real.SetDivision(a, b); }
    void SetDivisionPip(std::uint32_t a, std::uint32_t b) override { m_real.SetDivisionPip(a, b); }
    void SetMargin(std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b) override {
        m_real.SetMargin(l, t, r, b);
    }
    void SetTime(std::uint32_t y, std::uint32_t mo, std::uint32_t d, std::uint32_t h,
                 std::uint32_t mi, std::uint32_t s) override {
        m_real.SetTime(y, mo, d, h, mi, s);
    }
    void Show(std::uint32_t w, std::uint32_t h, const std::uint8_t* bgr,
              std::uint32_t ts) override {
        t_mediaThread = 2;
        m_real.Show(w, h, bgr, ts);
        const int picture = DPMGAPI_DebugFramesShown();
        std::lock_guard<std::mutex> lock(m_lock);
        if (picture == m_lastPicture) {
            return;  // refused: it has no number and is never painted
        }
        m_lastPicture = picture;
        if (m_frames.size() < m_frames.capacity()) {
            m_frames.push_back({ts, picture, m_decoder.LastDecodeNs()});
        }
        if (m_frames.size() == 1) {
            g_countAllocations = true;  // from the first picture on
        }
    }
    std::vector<FrameRecord> Frames() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_frames;
    }

private:
    DisplaySink& m_real;
    const TimingDecoder& m_decoder;
    std::mutex m_lock;
    std::vector<FrameRecord> m_frames;
    int m_lastPicture = 0;
};

double CpuMs(const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

int RunClient(int argc, char** argv) {
    std::string port;
    for (int i = 0; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0)
            port = argv[i + 1];
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    stage_costs::SetEnabled(true);
    int qtArgc = 1;
    char name[] = "qvelnor-bench";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    // Without its skin the view has no size, and nothing is ever painted.
    if (BLDAPI_Initialize("ResKV.dll", 1) != 0) {
        std::fprintf(stderr, "pipeline-client: no client skin (ResKV.dll)\n");
        return 1;
    }
    TimingDecoder decoder(VidcoreDecoder());
    TimingSink sink(ViewcoreSink(), decoder);
    ViewcoreDebugOnPainted(OnPainted);
    auto* view = new VelnorClientView;
    view->Initialise();
    view->SetMediaDevices(&decoder, &sink);
    view->SetEditText(IDC_ADDRESS, u"127.0.0.1");
    view->SetEditText(IDC_PORT, std::u16string(port.begin(), port.end()));
    view->SetEditText(IDC_USER, u"admin");
    view->SetEditText(IDC_PASSWORD, u"1234");
    view->show();
    view->OnBarCommand(kBtnConnect);

    // The parent writes to our standard input when the measured time begins
    // (CPU time and stages count from then), and closes it when it is over.
    rusage measuredFrom{};
    getrusage(RUSAGE_SELF, &measuredFrom);
    QSocketNotifier parent(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&parent, &QSocketNotifier::activated, &app, [&] {
        char buf[64];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) {
            app.quit();
            return;
        }
        getrusage(RUSAGE_SELF, &measuredFrom);
        stage_costs::Reset();
    });
    app.exec();

    g_countAllocations = false;
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    const auto frames = sink.Frames();
    std::printf("cpu_ms %.1f\n", CpuMs(end) - CpuMs(measuredFrom));
    for (int s = 0; s < kStages; ++s) {
        std::printf("stage %s %lld\n", stage_costs::Name(static_cast<Stage>(s)),
                    static_cast<long long>(stage_costs::Read(static_cast<Stage>(s)).cpuNs));
    }
    std::printf("allocations %llu %llu\n", static_cast<unsigned long long>(g_allocations[1].load()),
                static_cast<unsigned long long>(g_allocations[2].load()));
    ViewcoreDebugOnPainted(nullptr);
    for (const FrameRecord& f : frames) {
        const std::int64_t paintedNs =
            f.picture < kMaxPictures ? g_paintedNs[static_cast<std::size_t>(f.picture)] : 0;
        if (paintedNs != 0) {
            std::printf("frame %u %lld %lld\n", f.timeStampMs, static_cast<long long>(paintedNs),
                        static_cast<long long>(f.decodeNs));
        }
    }
    std::fflush(stdout);
    view->DestroyWindow();
    return 0;
}

}  // namespace

// Every allocation of the process passes here; only those on the media path
// after the first picture are counted. The C allocator is wrapped too (the
// decoder library allocates with it), except in sanitizer builds, whose
// runtime owns it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_BENCH_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QV_BENCH_SANITIZED 1
#endif

#if !defined(QV_BENCH_SANITIZED)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t n) {
    NoteAllocation();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    NoteAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    NoteAllocation();
    return __libc_realloc(p, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    NoteAllocation();
    void* p = __libc_memalign(alignment, n);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    NoteAllocation();
    return __libc_memalign(alignment, n);
}
}
#endif

// Every form of new is replaced, the nothrow ones too: left to the runtime
// (a sanitizer's, say), they would hand our delete memory it did not allocate.
static void* CountedNew(std::size_t n) noexcept {
    NoteAllocation();
    t_inOperatorNew = true;  // its malloc is the same allocation
    void* p = std::malloc(n != 0 ? n : 1);
    t_inOperatorNew = false;
    return p;
}
void* operator new(std::size_t n) {
    if (void* p = CountedNew(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return CountedNew(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return CountedNew(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace bench {

int RunPipelineClient(int argc, char** argv) {
    return RunClient(argc, argv);
}

}  // namespace bench
