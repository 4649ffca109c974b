// The view's media steps with a recording decoder and display: intake, the
// decode step's rules and the display step's calls and state changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "client/velnor_client_view.h"
#include "outside/pixmart/pixmart.h"
#include "tests/scripted_clock.h"
#include "tests/test_support.h"
#include "tests/view_probe.h"

namespace {

// Records Decode and MemClear calls in order, so tests can compare the exact sequence. Decode then
// either throws bad_alloc, fails by returning 0, or fills a 16x8 picture at three bytes per pixel
// and returns 1.
class FakeDecoder : public VideoDecoder {
public:
    std::uint32_t Init() override { return 7; }
    int Decode(std::uint32_t, DecodeFrameParams* p) override {
        calls.push_back("Decode");
        if (throwBadAlloc)
            throw std::bad_alloc();
        if (!succeed)
            return 0;
        p->width = 16;
        p->height = 8;
        // 16 * 8 * 3 = 384 bytes, so the caller's output buffer must hold at least that much.
        std::memset(p->output, 0x42, 16 * 8 * 3);
        return 1;
    }
    void MemClear(std::uint32_t) override { calls.push_back("MemClear"); }
    void Reset(std::uint32_t) override {}
    void Uninit(std::uint32_t) override {}
    std::vector<std::string> calls;
    bool succeed = true;
    bool throwBadAlloc = false;  // as a decoder library out of memory might
};

// Logs every display call as a name with its arguments, so tests can check both order and values.
// The shown counter and unpainted flag are atomic because a display worker reads and writes them
// while the test thread does too.
class FakeSink : public DisplaySink {
public:
    void SetDivision(std::uint32_t a, std::uint32_t b) override { Log("Division", {a, b}); }
    void SetDivisionPip(std::uint32_t a, std::uint32_t b) override { Log("Pip", {a, b}); }
    void SetMargin(std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b) override {
        Log("Margin", {l, t, r, b});
    }
    void SetTime(std::uint32_t y, std::uint32_t mo, std::uint32_t d, std::uint32_t h,
                 std::uint32_t mi, std::uint32_t s) override {
        Log("Time", {y, mo, d, h, mi, s});
    }
    void Show(std::uint32_t w, std::uint32_t h, const std::uint8_t*, std::uint32_t) override {
        Log("Show", {w, h});
        shown.fetch_add(1);
    }
    bool LastPictureUnpainted() const override { return unpainted.load(); }
    void Log(const char* what, std::vector<std::uint32_t> args) { calls.push_back({what, args}); }
    // Walks the log from newest to oldest and returns the first match, or an empty vector if the
    // name never appears. For example, after Division{4,8} and then Pip{2,5}, Last("Division")
    // still gives {4,8}.
    std::vector<std::uint32_t> Last(const std::string& what) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->first == what)
                return it->second;
        }
        return {};
    }
    int Count(const std::string& what) const {
        int n = 0;
        // The comparison adds 1 for each match and 0 otherwise.
        for (const auto& c : calls)
            n += c.first == what;
        return n;
    }
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> calls;
    std::atomic<int> shown{0};  // read while a worker shows
    std::atomic<bool> unpainted{false};
};

class ViewMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resource library must initialise before the view is built. A failed ASSERT here
        // stops the test before any view exists.
        ASSERT_EQ(BLDAPI_Initialize("ResKV.dll", 1), 0);
        m_view = new VelnorClientView;
        m_view->Initialise();
        // The decoder and sink are fixture members, so they stay alive until after TearDown has
        // destroyed the view's window.
        m_view->SetMediaDevices(&m_decoder, &m_sink);
        m_view->SetClock(&m_clock);              // drawing takes no time: no picture is paced out
        Probe(m_view).framesPerSecond() = 1000;  // 1 ms intervals
        Probe(m_view).frameIntervalMs() = 1;
    }
    void TearDown() override {
        m_view->DestroyWindow();
        testing_support::PumpFor(5);
    }
    // A frame as the recorder sends it: status header, start code, data.
    static std::vector<std::uint8_t> Frame(std::uint8_t fourth = 1, std::size_t size = 200) {
        std::vector<std::uint8_t> f(size, 0x11);
        std::memset(f.data(), 0, std::min<std::size_t>(size, 84));
        if (size >= 88) {
            f[84] = 0;
            f[85] = 0;
            f[86] = 0;
            f[87] = fourth;
        }
        return f;
    }
    void Header(bool key) {
        // Clears the whole header first, so no key flag or timestamp carries over from the
        // previous frame. DecodeStepRules checks that the key flag and timestamp 0x10 reach the
        // decoded picture.
        Probe(m_view).videoInfo() = {};
        Probe(m_view).videoInfo().keyFrame = key ? 1 : 0;
        Probe(m_view).videoInfo().timestampMs = 0x10;
    }
    void Queue(const std::vector<std::uint8_t>& frame, bool key) {
        Header(key);
        m_view->QueueVideoFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
    }
    // Puts a decoded picture with this status straight into the queue.
    void Picture(const FrameStatusHeader& status, int width = 16, int height = 8) {
        DecodedFrameQueue& q = m_view->Streams().pictures;
        DecodedFrameSlot* s = q.BeginWrite();
        ASSERT_NE(s, nullptr);
        s->status = status;
        s->width = width;
        s->height = -height;
        s->frameInterval = 1;
        ASSERT_TRUE(q.FinishWrite(true));
    }
    // Bytes 8 to 12 carry the screen mode, the layout, the layout parameter, the playback byte and
    // the key-lock flag, in that order.
    static FrameStatusHeader Status(std::uint8_t mode, std::uint8_t layout = 16,
                                    std::uint8_t param = 0, std::uint8_t byte11 = 0,
                                    std::uint8_t keyLock = 0) {
        FrameStatusHeader h;
        h.bytes[0] = 10;  // 2009-03-10 20:00:00
        h.bytes[1] = 3;
        h.bytes[2] = 0xD9;
        h.bytes[3] = 0x07;
        h.bytes[7] = 20;
        h.bytes[8] = mode;
        h.bytes[9] = layout;
        h.bytes[10] = param;
        h.bytes[11] = byte11;
        h.bytes[12] = keyLock;
        return h;
    }
    void Rights(std::uint32_t rights) { Probe(m_view).rights() = rights; }
    // Counts exact matches, so a test can prove a message was added once per change and not once
    // per picture.
    int CountStatus(const std::u16string& line) const {
        int n = 0;
        for (const auto& l : m_view->StatusLines())
            n += l == line;
        return n;
    }

    VelnorClientView* m_view = nullptr;
    ScriptedClock m_clock;
    FakeDecoder m_decoder;
    FakeSink m_sink;
};

}  // namespace

TEST_F(ViewMediaTest, NothingIsQueuedBeforeTheFirstKeyFrame) {
    auto f = Frame();
    // Both non-key frames arrive before any key frame and are dropped. From the key frame on, key
    // and non-key frames are both kept, giving 2.
    Queue(f, false);
    Queue(f, false);
    EXPECT_EQ(m_view->Streams().video.RecordCount(), 0u);
    Queue(f, true);
    Queue(f, false);
    EXPECT_EQ(m_view->Streams().video.RecordCount(), 2u);
}

TEST_F(ViewMediaTest, OverflowFlushesAllRingsAndWaitsForAKeyFrame) {
    std::vector<std::uint8_t> mic(800, 1);
    m_view->QueueMicData(800, mic.data());
    EXPECT_EQ(m_view->Streams().audioIn.RecordCount(), 1u);
    // Five frames of 60000 bytes are queued: the key frame plus four non-key frames.
    auto big = Frame(1, 60000);
    Queue(big, true);
    for (int i = 0; i < 4; ++i)
        Queue(big, false);  // the fifth does not fit
    // The overflow empties the microphone ring as well as the video ring, and the stream goes back
    // to waiting for a key frame.
    EXPECT_EQ(m_view->Streams().video.RecordCount(), 0u);
    EXPECT_EQ(m_view->Streams().audioIn.RecordCount(), 0u);
    EXPECT_FALSE(Probe(m_view).streamSynced());
    // While unsynced, a non-key frame is discarded even though the rings are now empty.
    Queue(big, false);
    EXPECT_EQ(m_view->Streams().video.RecordCount(), 0u);
    Queue(big, true);
    EXPECT_EQ(m_view->Streams().video.RecordCount(), 1u);
}

TEST_F(ViewMediaTest, DecodeStepRules) {
    auto good = Frame();
    Queue(good, true);
    Queue(good, false);
    m_view->DecodeStep();
    m_view->DecodeStep();
    // A key frame clears the decoder first; a non-key frame does not.
    EXPECT_EQ(m_decoder.calls, (std::vector<std::string>{"MemClear", "Decode", "Decode"}));
    DecodedFrameQueue& q = m_view->Streams().pictures;
    EXPECT_EQ(q.Count(), 2u);
    {
        auto lock = q.Lock();
        const DecodedFrameSlot* oldest = q.PeekOldestLocked();
        ASSERT_NE(oldest, nullptr);
        // The 8-pixel decoded height is stored negated.
        EXPECT_EQ(oldest->height, -8);
        EXPECT_EQ(oldest->width, 16);
        EXPECT_EQ(oldest->keyFrame, 1u);
        EXPECT_EQ(oldest->timeStamp, 0x10u);
    }

    // Queue full: nothing is popped.
    Queue(good, false);
    Queue(good, false);
    m_view->DecodeStep();
    EXPECT_EQ(q.Count(), 3u);
    // This step finds no free picture slot, so its video record stays in the ring.
    m_view->DecodeStep();
    EXPECT_EQ(m_view->Streams().video.RecordCount(), 1u);
}

TEST_F(ViewMediaTest, InvalidFramesAreDroppedWithTheirText) {
    Queue(Frame(2), true);       // 00 00 00 02
    Queue(Frame(1, 60), false);  // shorter than header and start code
    m_view->DecodeStep();
    m_view->DecodeStep();
    EXPECT_EQ(CountStatus(u"INVALID H264 DATA"), 2);
    // Both invalid frames are rejected before the decoder is touched, so not even the key frame's
    // MemClear is called.
    EXPECT_TRUE(m_decoder.calls.empty());
    EXPECT_EQ(m_view->Streams().pictures.Count(), 0u);

    m_decoder.succeed = false;
    Queue(Frame(), true);
    m_view->DecodeStep();
    // A decoder that returns 0 produces a different message from invalid data, and no picture is
    // queued.
    EXPECT_EQ(CountStatus(u"PLEASE RECONNECT"), 1);
    EXPECT_EQ(m_view->Streams().pictures.Count(), 0u);

    // A decoder that throws fails the frame; the step goes on with the next.
    m_decoder.throwBadAlloc = true;
    Queue(Frame(), true);
    m_view->DecodeStep();
    EXPECT_EQ(CountStatus(u"PLEASE RECONNECT"), 2);
    m_decoder.throwBadAlloc = false;
    m_decoder.succeed = true;
    Queue(Frame(), true);
    m_view->DecodeStep();
    EXPECT_EQ(m_view->Streams().pictures.Count(), 1u);
}

TEST_F(ViewMediaTest, LayoutCallsFollowTheScreenMode) {
    Picture(Status(0, 4, 8));
    m_view->DisplayStep();
    // Mode 0 passes layout and param to SetDivision: layout 4 and param 8 give {4, 8}.
    EXPECT_EQ(m_sink.Last("Division"), (std::vector<std::uint32_t>{4, 8}));
    Picture(Status(4, 4, 2, 5));
    m_view->DisplayStep();
    // Mode 4 passes param and byte 11 to SetDivisionPip instead, so {2, 5}, and SetDivision is not
    // called again.
    EXPECT_EQ(m_sink.Last("Pip"), (std::vector<std::uint32_t>{2, 5}));
    EXPECT_EQ(m_sink.Count("Division"), 1);
    // The first picture's mode is always reported.
    auto lines = m_view->StatusLines();
    // Each mode change adds one line, in the order the pictures were shown.
    EXPECT_EQ(lines.at(0), u"LIVE MODE");
    EXPECT_EQ(lines.at(1), u"PIP MODE");
}

// Signals that arrive while a step runs wake its worker once. Pictures that
// are queued together are still all shown at once, not each at some later
// signal (which would leave the display a picture behind for good).
TEST_F(ViewMediaTest, PicturesQueuedTogetherAreAllShownOnOneSignal) {
    // Fills every slot before the worker starts, so all of them are waiting when the single signal
    // arrives.
    for (std::uint32_t i = 0; i < DecodedFrameQueue::kSlots; ++i) {
        Picture(Status(0));
    }
    WorkerThread& display = Probe(m_view).displayWorker();
    ASSERT_TRUE(display.Start());
    display.SignalWork();
    EXPECT_TRUE(testing_support::PumpUntil(
        [&] { return m_sink.shown.load() == static_cast<int>(DecodedFrameQueue::kSlots); }));
    display.Stop();
    EXPECT_EQ(m_view->Streams().pictures.Count(), 0u);
}

// A picture handed over before the window has painted the last one would
// replace it unseen: it waits, for at most one frame interval.
TEST_F(ViewMediaTest, APictureWaitsForTheWindowToPaintTheLastOne) {
    Picture(Status(0));
    Picture(Status(0));
    m_sink.unpainted = true;
    EXPECT_EQ(Probe(m_view).ShowOnePicture(), 1u);  // asks again in a millisecond
    EXPECT_EQ(m_sink.shown.load(), 0);
    m_sink.unpainted = false;
    EXPECT_EQ(Probe(m_view).ShowOnePicture(), 0u);
    EXPECT_EQ(m_sink.shown.load(), 1);

    m_sink.unpainted = true;  // the window is behind by a whole interval
    EXPECT_EQ(Probe(m_view).ShowOnePicture(), 1u);
    // Advancing by one millisecond uses up the whole 1 ms frame interval set in SetUp. The picture
    // is then shown even though the window still reports the last one unpainted.
    m_clock.Advance(1);
    EXPECT_EQ(Probe(m_view).ShowOnePicture(), 0u);
    EXPECT_EQ(m_sink.shown.load(), 2);
}

TEST_F(ViewMediaTest, MarginsAndDeinterlaceBySystemAndSize) {
    struct Case {
        std::uint8_t system;
        int width, height;
        std::vector<std::uint32_t> margins;
    };
    const Case cases[] = {
        {0, 640, 480, {14, 2, 10, 14}},
        {0, 704, 480, {6, 2, 6, 4}},
        {1, 640, 480, {15, 1, 10, 2}},
        {1, 720, 576, {7, 1, 6, 1}},
    };
    // Margins depend on both video system and width. For example, system 0 at 640 wide gives {14,
    // 2, 10, 14}, but at 704 wide gives {6, 2, 6, 4}.
    for (const Case& c : cases) {
        Probe(m_view).videoSystemSeen() = c.system;
        Picture(Status(0), c.width, c.height);
        m_view->DisplayStep();
        EXPECT_EQ(m_sink.Last("Margin"), c.margins) << c.width;
        // Show receives the positive height, even though the slot stores it negated.
        EXPECT_EQ(m_sink.Last("Show"),
                  (std::vector<std::uint32_t>{std::uint32_t(c.width), std::uint32_t(c.height)}));
    }
}

TEST_F(ViewMediaTest, KeyLockIsReportedOncePerChange) {
    // Rights value 6 is what lets key lock disable the buttons here. The second identical picture
    // adds no second KEYLOCK ON line.
    Rights(6);
    Picture(Status(0, 16, 0, 0, 1));
    m_view->DisplayStep();
    Picture(Status(0, 16, 0, 0, 1));
    m_view->DisplayStep();
    EXPECT_EQ(CountStatus(u"KEYLOCK ON"), 1);
    testing_support::PumpFor(10);  // the window thread applies the button changes
    EXPECT_FALSE(m_view->ButtonEnabled(kBtnSearch));
    EXPECT_FALSE(m_view->ButtonEnabled(20044));
    Picture(Status(0, 16, 0, 0, 0));
    m_view->DisplayStep();
    EXPECT_EQ(CountStatus(u"KEYLOCK OFF"), 1);
    testing_support::PumpFor(10);
    EXPECT_TRUE(m_view->ButtonEnabled(kBtnSearch));
    EXPECT_TRUE(m_view->ButtonEnabled(20044));
}

TEST_F(ViewMediaTest, ButtonChangesOfAnEndedConnectionAreDropped) {
    Rights(6);
    Picture(Status(0, 16, 0, 0, 1));
    m_view->DisplayStep();
    testing_support::PumpFor(10);
    EXPECT_FALSE(m_view->ButtonEnabled(kBtnSearch));
    // The lock goes off just before the connection ends: the change is
    // posted, but reaches the window thread only after the disconnect.
    Picture(Status(0, 16, 0, 0, 0));
    m_view->DisplayStep();
    // The disconnect comes before pumping, so the button changes posted by the unlock are already
    // stale when the window thread handles them.
    m_view->Session().Disconnect();
    testing_support::PumpFor(10);
    // All five ids stay disabled: the dropped change re-enabled none of them.
    for (int id : {int{kBtnSearch}, int{kBtnKeyPanel}, int{kBtnSetup}, 20044, int{kBtnPtzMode}}) {
        EXPECT_FALSE(m_view->ButtonEnabled(id)) << id;
    }
}

TEST_F(ViewMediaTest, PlaybackWithoutSearchRightIsNotShown) {
    // Rights 4 lacks the search right, so playback (mode 1) is refused without a Show call. The
    // play-state line from byte 0x05 is still reported.
    Rights(4);
    Picture(Status(1, 16, 0, 0x05));
    m_view->DisplayStep();
    EXPECT_EQ(CountStatus(u"YOU DO NOT HAVE ACCESS"), 1);
    EXPECT_EQ(m_sink.Count("Show"), 0);
    EXPECT_EQ(CountStatus(u"FORWARD PLAY : NORMAL"), 1);
    Picture(Status(1, 16, 0, 0x05));
    m_view->DisplayStep();
    // The second refused picture does not repeat the access message.
    EXPECT_EQ(CountStatus(u"YOU DO NOT HAVE ACCESS"), 1);
}

TEST_F(ViewMediaTest, PtzModeFollowsTheRecorder) {
    Rights(4);
    // Mode 8 turns PTZ mode on, and the next picture with mode 0 turns it off.
    Picture(Status(8));
    m_view->DisplayStep();
    EXPECT_TRUE(Probe(m_view).ptzMode());
    Picture(Status(0));
    m_view->DisplayStep();
    EXPECT_FALSE(Probe(m_view).ptzMode());
}

TEST_F(ViewMediaTest, ClockIsShownInTheViewersTime) {
    packets::TimeZoneRules tz;
    tz.validity = 1;
    // 540 minutes is 9 hours, so the header's 2009-03-10 20:00:00 becomes 2009-03-11 05:00:00,
    // crossing midnight into the next day.
    tz.offsetMinutes = 540;
    Probe(m_view).time().SetRules(tz);
    Picture(Status(0));
    m_view->DisplayStep();
    EXPECT_EQ(m_sink.Last("Time"), (std::vector<std::uint32_t>{2009, 3, 11, 5, 0, 0}));
}

TEST_F(ViewMediaTest, MicrophoneDataBecomesOneRecordPer800Bytes) {
    std::vector<std::uint8_t> mic(800, 3);
    m_view->QueueMicData(800, mic.data());
    // A zero-length call adds no record.
    m_view->QueueMicData(0, mic.data());
    EXPECT_EQ(m_view->Streams().audioIn.RecordCount(), 1u);
    // One 800-byte record takes 836 bytes of ring, so each record carries 36 bytes beyond its
    // data.
    EXPECT_EQ(m_view->Streams().audioIn.UsedBytes(), 836u);
}
