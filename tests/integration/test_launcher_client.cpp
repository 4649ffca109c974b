// End to end: the launcher adds a site for the simulator through IP SETUP,
// selects it, opens the client control in its host dialog through the
// component registry, connects with one click and shows video; closing the
// client brings the launcher back.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <string>

#include "client/velnor_client_view.h"
#include "launcher/host_dialog.h"
#include "launcher/ip_setup.h"
#include "launcher/magic_list.h"
#include "launcher/main_dialog.h"
#include "launcher/site_setup.h"
#include "outside/pixmart/pixmart.h"
#include "outside/viewcore/viewcore_debug.h"
#include "platform/com_registry.h"
#include "platform/messages.h"
#include "protocol/client_messages.h"
#include "recorder/recorder.h"
#include "tests/test_support.h"

extern "C" HRESULT DllRegisterServer();

using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

VelnorClientView* FindView(QWidget* host) {
    for (QWidget* w : host->findChildren<QWidget*>()) {
        if (auto* view = dynamic_cast<VelnorClientView*>(w))
            return view;
    }
    return nullptr;
}

bool HasStatus(VelnorClientView* view, const std::u16string& line) {
    for (const auto& l : view->StatusLines()) {
        if (l == line)
            return true;
    }
    return false;
}

TEST(LauncherClient, SiteFromIpSetupOpensTheClientWhichConnectsAndShowsVideo) {
    recorder::RecorderConfig config;
    config.port = 0;
    config.streamVideo = true;
    config.videoWidth = 352;
    config.videoHeight = 240;
    config.fps = 25;
    recorder::Recorder simulator;
    std::string error;
    ASSERT_TRUE(simulator.Start(config, &error)) << error;

    const std::string dir = testing_support::MakeTempDir("launcher-e2e");
    setenv("QVELNOR_REGISTRY", (dir + "/components.ini").c_str(), 1);
    setenv("QVELNOR_SITE_DIR", (dir + "/CONFIG").c_str(), 1);
    ASSERT_EQ(DllRegisterServer(), S_OK);  // the client control, as qvelnor-regsvr does

    {
        launcher::CWebApplicationManagerDlg main;
        main.show();
        EXPECT_FALSE(main.siteShown());

        // IP SETUP: a new site for the simulator, selected with OK.
        const QString port = QString::number(simulator.Port());
        main.runModal = [&](QDialog& d) {
            auto& sites = dynamic_cast<launcher::CSiteSetup&>(d);
            sites.runModal = [&](QDialog& e) {
                auto& edit = dynamic_cast<launcher::CIPSetupDlg&>(e);
                edit.addressEdit()->setText("127.0.0.1");
                edit.portEdit()->setText(port);
                edit.locationEdit()->setText("Simulator");
                edit.userIdEdit()->setText("admin");
                edit.passwordEdit()->setText("1234");
                edit.okButton()->click();
                return edit.result();
            };
            sites.Command(launcher::CSiteSetup::kNewSite);
            sites.list()->setCurrentItem(sites.list()->topLevelItem(0));
            sites.Command(launcher::CSiteSetup::kOk);
            return sites.result();
        };
        main.Command(static_cast<int>(LauncherCommand::IpSetup));
        ASSERT_TRUE(main.siteShown());

        main.Command(static_cast<int>(LauncherCommand::Client));
        launcher::HostDialog* host = main.currentHosted();
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(host->controlCreated());
        EXPECT_FALSE(main.isVisible());
        VelnorClientView* view = FindView(host);
        ASSERT_NE(view, nullptr);
        // The whole client shows in its host: scaled down, the bar's CONNECT
        // and EXIT inside the window.
        EXPECT_LT(view->Scale().factor, 1.0);
        for (int id : {kBtnConnect, kBtnExit}) {
            SkinRect skin;
            BLDAPI_GetResourceRect(id, &skin);
            const view_scale::Rect r = view->Scale().ToWindow(
                view_scale::Rect{skin.left, skin.top, skin.right, skin.bottom});
            const QRect inHost(view->mapTo(host, QPoint(r.left, r.top)),
                               QSize(r.right - r.left, r.bottom - r.top));
            EXPECT_TRUE(host->rect().contains(inHost)) << id;
        }

        // One more click: connect.
        const int framesBefore = DPMGAPI_DebugFramesShown();
        PostMessage(view->hwnd(), UM_BUTTON_CLICK, kBtnConnect, 0);
        EXPECT_TRUE(PumpUntil([&] { return HasStatus(view, u"LOGIN SUCCESS"); }, 8000));
        EXPECT_TRUE(
            PumpUntil([&] { return DPMGAPI_DebugFramesShown() >= framesBefore + 10; }, 8000));

        // The client asks its host to close: the launcher comes back.
        SendMessage(host->hwnd(), UM_CLOSE_REQUEST, 0, 0);
        EXPECT_TRUE(PumpUntil([&] { return main.isVisible(); }, 3000));
        EXPECT_EQ(main.hostedState(), Hosted::None);
        PumpFor(50);
    }
    PumpFor(50);
    simulator.Stop();
    unsetenv("QVELNOR_REGISTRY");
    unsetenv("QVELNOR_SITE_DIR");
}

}  // namespace
