#pragma once
// The host dialogs: plain top-level windows that create one control by its
// class id through the component registry, feed it the launch record by
// dispatch, and close on request. Six kinds; the viewer and search create no
// control. The main window creates, configures, shows and destroys them.
//
// A host window has no caption: its control fills it but for a thin border,
// which the pointer takes hold of to resize the window (the control scales
// to the size it is given); the control's own background moves it. The
// control's EXIT, Alt+F4 and the window manager's close all close it alike.

#include "launcher/site_registry.h"
#include "platform/com_base.h"
#include "platform/window.h"

#include <string>

namespace launcher {

enum class HostKind : int {
    Client = 1,
    Viewer = 2,
    Player = 3,
    Backup = 4,
    Search = 5,
    RemoteSetup = 6,
};

class HostDialog : public Window {
public:
    // parent: the window told UM_HOSTED_CLOSED; may be null.
    HostDialog(HostKind kind, Window* parent);
    ~HostDialog() override;

    // Hands over the launch record (owned by the caller): its port as text
    // when 1..65530, else the record is invalidated. The player takes the
    // record only.
    void Configure(SiteRecord* site);

    // Creates the control and feeds it, sizes and centres the window.
    // Returns false when the dialog closed itself (no control, or search).
    bool Initialise();

    // Modal run for the viewer and search: returns when the dialog closes.
    void RunModal();

    HostKind kind() const { return m_kind; }
    bool controlCreated() const { return m_control != nullptr; }
    const std::u16string& portText() const { return m_portText; }
    HWND controlWindow() const { return m_controlWnd; }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The border around the control, in pixels.
    static constexpr int kResizeBorder = 4;

private:
    bool CreateControl(const Guid& clsid, int childId);
    // The control's window over the whole area inside the border.
    void FitControl();
    void OnBorderMouse(UINT msg, LPARAM lParam);
    void FeedControl();
    void CloseSelf();

    HostKind m_kind;
    Window* m_parent;
    SiteRecord* m_site = nullptr;
    std::u16string m_portText;
    IDispatch* m_control = nullptr;
    HWND m_controlWnd = kNoWindow;
    bool m_closed = false;
};

}  // namespace launcher
