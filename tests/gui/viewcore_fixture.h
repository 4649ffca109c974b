#pragma once
// The fixture of the display library's tests on the offscreen platform: a
// surface over a parent window, pictures of solid colours and split screens
// given from a worker thread, and ways to compare what the surface shows.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "outside/viewcore/screen_layout.h"
#include "outside/viewcore/viewcore.h"
#include "outside/viewcore/viewcore_debug.h"
#include "platform/window.h"
#include "tests/test_support.h"

namespace viewcore_test {

using testing_support::PumpFor;
using testing_support::PumpUntil;

constexpr int kSurfaceW = 320;
constexpr int kSurfaceH = 240;
constexpr DisplayRect kRect{20, 10, 20 + kSurfaceW, 10 + kSurfaceH};

struct TestPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;

    TestPicture(int w, int h, QColor c) : width(w), height(h), bgr(std::size_t(w) * h * 3) {
        Fill(QRect(0, 0, w, h), c);
    }
    void Fill(const QRect& r, QColor c) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                std::uint8_t* p = &bgr[(std::size_t(y) * width + x) * 3];
                p[0] = static_cast<std::uint8_t>(c.blue());
                p[1] = static_cast<std::uint8_t>(c.green());
                p[2] = static_cast<std::uint8_t>(c.red());
            }
        }
    }
};

inline QColor CellColour(int i) {
    return QColor::fromHsv((i * 23) % 360, 180, 200);
}

// A split-screen picture: every cell of the layout in its own colour.
inline TestPicture SplitPicture(int w, int h, int layout) {
    TestPicture p(w, h, Qt::black);
    const auto cells = screen_layout::Division(layout, 0, screen_layout::kMaxCells, w, h);
    for (int i = 0; i < cells.count; ++i) {
        const auto& c = cells.cell[i];
        p.Fill(QRect(c.x, c.y, c.width, c.height), CellColour(i));
    }
    return p;
}

inline int Distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

inline void OnWorker(const std::function<void()>& work) {
    std::thread t(work);
    t.join();
}

inline void GiveFromWorker(const TestPicture& p, const std::function<void()>& before = {}) {
    OnWorker([&] {
        if (before) {
            before();
        }
        DPMGAPI_DisplayVideoData(static_cast<std::uint32_t>(p.width),
                                 static_cast<std::uint32_t>(p.height), p.bgr.data());
    });
}

inline void SetTitle(std::uint32_t channel, const std::string& text) {
    std::uint8_t bytes[28] = {};
    std::memcpy(bytes, text.data(), std::min(text.size(), sizeof bytes));
    DPMGAPI_SetCameraTitle(channel, bytes);
}

// Points whose colour is off the expected one by more than a blend of edges
// or a rounding could explain.
inline std::vector<QPoint> Differences(const QImage& shown,
                                       const std::function<QColor(QPoint)>& expected,
                                       const std::function<bool(QPoint)>& ignore = {}) {
    std::vector<QPoint> out;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QPoint p(x, y);
            if ((!ignore || !ignore(p)) && Distance(shown.pixelColor(p), expected(p)) > 24) {
                out.push_back(p);
            }
        }
    }
    return out;
}

inline bool AllBlack(const QImage& img) {
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixelColor(x, y) != QColor(Qt::black)) {
                return false;
            }
        }
    }
    return true;
}

class ViewcoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_parent = new Window;
        m_parent->resize(400, 300);
        m_parent->show();
        m_surface = DPMGAPI_CreateDisplay(m_parent->hwnd(), &kRect, kDisplayOptionNone);
        ASSERT_NE(m_surface, kNoWindow);
        // The surface is one per process: start every test from the same state.
        DPMGAPI_SetDrawOSD(0);
        for (std::uint32_t ch = 0; ch < 16; ++ch) {
            SetTitle(ch, "");
        }
        OnWorker([] {
            DPMGAPI_SetDivision(1, 0);
            DPMGAPI_SetMargin(0, 0, 0, 0);
        });
    }
    void TearDown() override {
        DPMGAPI_DestroyDisplay();
        if (m_parent != nullptr) {
            m_parent->DestroyWindow();
        }
        PumpFor(5);
    }

    // Gives the picture from a worker and waits until the surface shows
    // `colour` at `probe`; returns what the surface shows then.
    QImage Show(const TestPicture& p, QPoint probe, QColor colour,
                const std::function<void()>& before = {}) {
        GiveFromWorker(p, before);
        QImage shown;
        EXPECT_TRUE(PumpUntil([&] {
            shown = ViewcoreDebugRenderSurface();
            return !shown.isNull() && Distance(shown.pixelColor(probe), colour) <= 2;
        })) << "probe "
            << probe.x() << "," << probe.y();
        return shown;
    }

    Window* m_parent = nullptr;
    HWND m_surface = kNoWindow;
};

}  // namespace viewcore_test
