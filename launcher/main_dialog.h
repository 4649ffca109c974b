#pragma once
// CWebApplicationManagerDlg: the launcher's skinned, shaped main window. Its
// bitmap buttons open the site list, the client control and the other hosted
// controls in host dialogs, and the player select; it shows the version and
// the current site's user ID and address, and a help box for the button under
// the pointer.

#include <QString>

#include <functional>
#include <map>
#include <memory>

#include "launcher/launch_rules.h"
#include "launcher/site_registry.h"
#include "platform/window.h"

class QDialog;
class QImage;

namespace launcher {

class CBmpButton;
class HostDialog;

class CWebApplicationManagerDlg : public Window {
public:
    // ddnsSuffix: appended to dot-less addresses under the partner skin.
    explicit CWebApplicationManagerDlg(std::u16string ddnsSuffix = u".ddns.qvelnor.net");
    ~CWebApplicationManagerDlg() override;

    // The button commands (LauncherCommand ids), as a click runs them.
    void Command(int id);

    // Runs a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog&)> runModal;
    // Called when the main window closes (EXIT, Alt+F4, the window manager):
    // the end of the program.
    std::function<void()> onExit;

    // What the window holds, for its tests.
    Hosted hostedState() const { return m_hostedState; }
    HostDialog* currentHosted() const { return m_currentHosted; }
    bool suppressClosed() const { return m_suppressClosed; }
    const SiteRecord& currentSite() const { return m_currentSite; }
    const SiteRecord& launchSite() const { return m_launchSite; }
    bool siteShown() const { return m_siteShown; }
    bool helpShown() const { return m_helpShown; }
    const QString& helpText() const { return m_helpText; }
    int hoverId() const { return m_hoverId; }
    const QString& versionText() const { return m_versionText; }
    CBmpButton* button(int commandId) const;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    static constexpr UINT kHelpTimer = 100;

    void SiteBecameCurrent();
    void ConfigureHost(HostDialog& dialog);
    void CloseOpenHosted();
    void OpenModeless(Hosted state, int kind, bool disableMain);
    void OpenModal(int kind);
    void OpenPlayer();
    void OpenSiteList();
    void OnHostedClosed();
    void StartHelp(int id);
    void HideHelp(int id);
    void PaintBackground(QPainter& p);
    void PaintHelpBox(QPainter& p);
    void CentreWindow();
    void ShowAbout();

    std::u16string m_ddnsSuffix;
    std::unique_ptr<QImage> m_background;
    std::map<int, CBmpButton*> m_buttons;  // by command id
    SiteRecord m_currentSite;
    SiteRecord m_launchSite;
    bool m_siteShown = false;
    QString m_versionText;
    QString m_helpText;
    bool m_helpShown = false;
    int m_hoverId = 0;
    HostDialog* m_currentHosted = nullptr;
    Hosted m_hostedState = Hosted::None;
    bool m_suppressClosed = false;
};

}  // namespace launcher
