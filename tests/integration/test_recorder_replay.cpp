// The simulator replaying a pre-encoded file: the client shows the file's
// pictures, round and round, with the recorder's status headers; a file the
// loop could not start from is refused at Start.

#include <QImage>
#include <cstdio>

#include "outside/viewcore/viewcore_debug.h"
#include "recorder/h264_encoder.h"
#include "tests/integration/view_fixture.h"
#include "tests/test_support.h"

using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 12;
constexpr int kGop = 6;

// kFrames pictures of one colour (BGR), encoded; the units of each picture
// apart, so that a test can leave some out.
std::vector<std::vector<std::uint8_t>> EncodeSolid(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    recorder::H264Encoder encoder;
    recorder::H264Encoder::Settings s;
    s.width = kWidth;
    s.height = kHeight;
    s.gop = kGop;
    std::string error;
    EXPECT_TRUE(encoder.Open(s, &error)) << error;
    std::vector<std::uint8_t> picture(std::size_t{kWidth} * kHeight * 3);
    for (std::size_t i = 0; i < picture.size(); i += 3) {
        picture[i] = b;
        picture[i + 1] = g;
        picture[i + 2] = r;
    }
    std::vector<std::vector<std::uint8_t>> units;
    for (int i = 0; i < kFrames; ++i) {
        std::vector<std::uint8_t> unit;
        bool key = false;
        EXPECT_TRUE(encoder.Encode(picture.data(), &unit, &key));
        units.push_back(std::move(unit));
    }
    return units;
}

std::string WriteFile(const std::string& name, const std::vector<std::vector<std::uint8_t>>& units,
                      std::size_t first = 0) {
    const std::string path = testing_support::MakeTempDir("replay") + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    for (std::size_t i = first; i < units.size(); ++i)
        std::fwrite(units[i].data(), 1, units[i].size(), f);
    std::fclose(f);
    return path;
}

class RecorderReplay : public ViewFixture {};

}  // namespace

TEST_F(RecorderReplay, ClientShowsTheFilesPicturesInALoop) {
    recorder::RecorderConfig config;
    config.streamVideo = true;
    config.fps = 30;
    config.replayPath = WriteFile("green.h264", EncodeSolid(40, 200, 40));
    StartRecorder(config);
    MakeView();
    m_view->show();
    LogIn();

    // Twice round the file: the loop back to its key frame decodes.
    const int target = DPMGAPI_DebugFramesShown() + 2 * kFrames + 2;
    ASSERT_TRUE(PumpUntil([&] { return DPMGAPI_DebugFramesShown() >= target; }, 10000));
    EXPECT_TRUE(HasStatus(u"LIVE MODE"));  // the status headers came with it
    m_recorder.StopStreaming();
    PumpFor(300);

    // The whole surface is the file's green, not the composed split screen.
    DPMGAPI_SetDrawOSD(0);
    const QImage shown = ViewcoreDebugRenderSurface().convertToFormat(QImage::Format_RGB32);
    DPMGAPI_SetDrawOSD(kOsdTime | kOsdTitles);
    ASSERT_FALSE(shown.isNull());
    int green = 0;
    int samples = 0;
    for (int y = shown.height() / 8; y < shown.height(); y += shown.height() / 8) {
        for (int x = shown.width() / 8; x < shown.width(); x += shown.width() / 8) {
            const QRgb p = shown.pixel(x, y);
            green += (qGreen(p) > 160 && qRed(p) < 90 && qBlue(p) < 90) ? 1 : 0;
            ++samples;
        }
    }
    EXPECT_EQ(green, samples);
}

TEST_F(RecorderReplay, StartRefusesAFileTheLoopCannotStartFrom) {
    const auto units = EncodeSolid(0, 0, 200);
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing", testing_support::MakeTempDir("replay") + "/none.h264"},
        {"empty", WriteFile("empty.h264", {})},
        {"no start code", WriteFile("text.h264", {{'h', 'e', 'l', 'l', 'o'}})},
        {"begins after the key frame", WriteFile("late.h264", units, 1)},
    };
    for (const Case& c : cases) {
        recorder::RecorderConfig config;
        config.port = 0;
        config.streamVideo = true;
        config.replayPath = c.path;
        recorder::Recorder rec;
        std::string error;
        EXPECT_FALSE(rec.Start(config, &error)) << c.what;
        EXPECT_NE(error.find(c.path), std::string::npos) << c.what << ": " << error;
    }
}
