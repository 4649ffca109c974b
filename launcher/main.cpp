// Q_Tavon: the launcher. Opens the site list, the client control and the
// other hosted controls for the current recorder site.
//
//   Q_Tavon [--headless] [--run-for SECONDS] [--snapshot FILE.png]
//           [--show main|sites|ip-setup|player-select|client]
//
// --show opens one of the launcher's dialogs over the main window, or the
// client's host window for the current site as WEB CLIENT does, so that it
// can be looked at (with --snapshot) without a display.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/host_dialog.h"
#include "launcher/ip_setup.h"
#include "launcher/launch_rules.h"
#include "launcher/launcher_skin.h"
#include "launcher/main_dialog.h"
#include "launcher/player_select.h"
#include "launcher/single_instance.h"
#include "launcher/site_setup.h"
#include "platform/message_box.h"

namespace {

struct Options {
    bool headless = false;
    double runForSeconds = 0;
    std::string snapshot;
    std::string show = "main";
};

void Usage(FILE* out) {
    std::fputs(
        "usage: Q_Tavon [options]\n"
        "  --headless          run without a display (offscreen); message boxes go to\n"
        "                      standard error\n"
        "  --run-for SECONDS   quit after this long\n"
        "  --snapshot FILE     save a PNG of the front window before quitting\n"
        "  --show WINDOW       main (default), sites, ip-setup, player-select or client\n",
        out);
}

bool Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--headless") {
            o->headless = true;
        } else if (a == "--run-for" && hasValue) {
            char* end = nullptr;
            o->runForSeconds = std::strtod(argv[++i], &end);
            if (*end != '\0' || o->runForSeconds < 0) {
                std::fprintf(stderr, "Q_Tavon: bad --run-for value '%s'\n", argv[i]);
                return false;
            }
        } else if (a == "--snapshot" && hasValue) {
            o->snapshot = argv[++i];
        } else if (a == "--show" && hasValue) {
            o->show = argv[++i];
            if (o->show != "main" && o->show != "sites" && o->show != "ip-setup" &&
                o->show != "player-select" && o->show != "client") {
                std::fprintf(stderr, "Q_Tavon: unknown window '%s'\n", o->show.c_str());
                return false;
            }
        } else if (a == "--help" || a == "-h") {
            Usage(stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "Q_Tavon: unknown option '%s'\n", a.c_str());
            Usage(stderr);
            return false;
        }
    }
    return true;
}

// The window as it shows on screen: what its shape leaves out is transparent.
QImage Snapshot(QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    if (!w->mask().isEmpty())
        p.setClipRegion(w->mask());
    w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, &options))
        return 2;
    if (options.headless)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    app.setApplicationName("Q_Tavon");
    app.setApplicationVersion(QStringLiteral(QV_LAUNCHER_VERSION));
    if (options.headless) {
        SetMessageBoxAnswerer([](const QString& text) {
            std::fprintf(stderr, "Q_Tavon: message box: %s\n", qPrintable(text));
        });
    }

    const InstanceLock lock(InstanceLockPath());
    if (!lock.held()) {
        launcher::ShowMessage(nullptr, QString::fromLatin1(kDoubleExecutionText));
        return 1;
    }

    launcher::CWebApplicationManagerDlg main;
    // Only the main window ends the program: closing a host window brings
    // the main window back instead.
    app.setQuitOnLastWindowClosed(false);
    main.onExit = [&app] { app.quit(); };
    main.show();

    // A window to look at, over the main window.
    std::unique_ptr<QWidget> dialog;
    QWidget* front = &main;
    if (options.show == "sites") {
        dialog = std::make_unique<launcher::CSiteSetup>(&main);
    } else if (options.show == "ip-setup") {
        SiteRecord blank;
        blank.port = NewSitePort(launcher::SkinCode());
        dialog = std::make_unique<launcher::CIPSetupDlg>(blank, &main);
    } else if (options.show == "player-select") {
        dialog = std::make_unique<launcher::CSubPlayerSelect>(&main);
    } else if (options.show == "client") {
        main.Command(static_cast<int>(LauncherCommand::Client));
        if (main.currentHosted() != nullptr)
            front = main.currentHosted();
    }
    if (dialog) {
        dialog->show();
        front = dialog.get();
    }

    if (options.runForSeconds > 0) {
        QTimer::singleShot(static_cast<int>(options.runForSeconds * 1000), &main, [&] {
            if (!options.snapshot.empty() &&
                !Snapshot(front).save(QString::fromStdString(options.snapshot), "PNG"))
                std::fprintf(stderr, "Q_Tavon: cannot write %s\n", options.snapshot.c_str());
            dialog.reset();
            main.close();
        });
    }
    return app.exec();
}
