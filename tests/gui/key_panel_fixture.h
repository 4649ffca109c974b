#pragma once
// The fixture of the key and playback panel tests: a fake owner that logs the
// keys the panels send and the posts its view gets, clicks through the
// panels' mouse messages, and the default skin loaded.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRect>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "outside/pixmart/pixmart.h"
#include "panels/image_button.h"
#include "panels/key_panel_owner.h"
#include "panels/skin_panel.h"
#include "platform/window.h"
#include "protocol/client_messages.h"

// Readable rectangles in failure messages.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ") " << r.width() << " x " << r.height();
}

namespace key_panel_test {

using Pair = std::pair<int, int>;

// The view's window: notes the UM_PLAY_PANEL posts it gets into the shared log.
class FakeViewWindow : public Window {
public:
    explicit FakeViewWindow(std::vector<std::string>& log) : m_log(log) {}
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == UM_PLAY_PANEL) {
            m_log.push_back("panel " + std::to_string(wParam));
        }
        return Window::WindowProc(msg, wParam, lParam);
    }

private:
    std::vector<std::string>& m_log;
};

class FakeOwner : public KeyPanelOwner {
public:
    FakeOwner() : view(log) {}

    void SendRemoteKey(std::uint8_t group, std::uint8_t code) override {
        // Whatever was posted to the view before this key reaches it first.
        QCoreApplication::sendPostedEvents(&view);
        keys.emplace_back(group, code);
        log.push_back("key " + std::to_string(group) + "," + std::to_string(code));
    }
    int ChannelCount() override { return channels; }
    FrameStatusHeader CurrentStatus() override { return status; }
    int RecorderKind() override { return kind; }
    bool DisplayEnabled() override { return displayEnabled; }
    void ToggleDisplay() override { displayEnabled = !displayEnabled; }
    void KeyPanelClosed() override { ++closed; }
    void PanelDestroyed(const SkinPanel*) override { ++destroyed; }
    HWND ViewWindow() override { return view.hwnd(); }

    void SetMode(int mode) { status.bytes[8] = static_cast<std::uint8_t>(mode); }
    void SetChannelStatus(int channel, std::uint32_t word) {
        std::memcpy(status.bytes.data() + 20 + 4 * channel, &word, 4);
    }

    std::vector<std::string> log;
    FakeViewWindow view;
    std::vector<Pair> keys;
    int channels = 16;
    FrameStatusHeader status{};
    int kind = 2;
    bool displayEnabled = true;
    int closed = 0;
    int destroyed = 0;
};

inline QPoint Centre(const SkinRect& r) {
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}
inline QPoint Centre(const ImageButton* b) {
    return Centre(b->rect);
}

// Press and release at `p` in the panel's client coordinates, then deliver
// what the buttons posted to the panel.
inline void ClickAt(SkinPanel& panel, QPoint p) {
    SendMessage(panel.hwnd(), WM_LBUTTONDOWN, 0, MakeLParam(p.x(), p.y()));
    SendMessage(panel.hwnd(), WM_LBUTTONUP, 0, MakeLParam(p.x(), p.y()));
    QCoreApplication::sendPostedEvents(&panel);
}

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(BLDAPI_Initialize("ResKV.dll", 1), 0); }
};

}  // namespace key_panel_test
