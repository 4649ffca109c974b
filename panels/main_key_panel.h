#pragma once
// MainKeyPanel: the on-screen copy of the recorder's front-panel keys — 16
// channel keys, three division keys and twelve function keys drawn from the
// skin (background 10002, keys 20200 … 20320 step 4). A click sends the key's
// (group, code) pair through the owner; the display toggle and the close key
// act on the client instead. RefreshKeys keeps the keys' look in step with the
// recorder's channel count and screen mode.
//
// Threads: the panel is a window of the window thread; everything runs there
// except RequestRefresh, which any thread (the Display worker) may call.

#include "panels/skin_panel.h"

class MainKeyPanel : public SkinPanel {
public:
    static constexpr int kTemplateId = 204;
    static constexpr int kBackgroundId = 10002;
    static constexpr UINT kFirstKey = 20200;
    static constexpr UINT kLastKey = 20320;
    static constexpr int kKeyCount = 31;

    // Key ids beyond the channel keys (20200 + 4(n - 1)).
    enum : UINT {
        kDivisionA = 20264,
        kDivisionB = 20268,
        kDivisionC = 20272,
        kChannelStatus = 20276,
        kPlayback = 20280,
        kPlaybackStop = 20284,
        kFreeze = 20288,
        kSequence = 20292,
        kPip = 20296,
        kFreezeRelease = 20300,
        kZoom = 20304,
        kDisplay = 20308,
        kClose = 20312,
        kFunction19 = 20316,
        kFunction20 = 20320,
    };
    // Posted to the panel by RequestRefresh.
    static constexpr UINT kMsgRefreshKeys = WM_USER + 1;

    // Builds the keys; the panel starts hidden, over the owner's view or
    // docked (SkinPanel). source null: Pixmart.
    explicit MainKeyPanel(KeyPanelOwner& owner, QWidget* parent = nullptr,
                          SkinSource* source = nullptr);
    ~MainKeyPanel() override;

    // The look of the keys from the owner's state. Window thread.
    void RefreshKeys();
    // Hands a refresh to the panel's window thread. Any thread.
    void RequestRefresh();

    // The click action of key `id`; ids that are not keys do nothing.
    void OnButton(UINT id) override;

    ImageButton* Key(UINT id) { return Buttons().Find(id); }
    // Its place on the view when the recorder kind docks it.
    static constexpr QRect kDockPlace{16, 513, 504, 145};

    // WM_SHOWWINDOW (shown): RefreshKeys. kMsgRefreshKeys: RefreshKeys.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void BuildKeys();
};
