// qvelnor: a window that hosts the client control, for people and for scripts.
// The control is created by its class id through the component registry
// (register it first: qvelnor-regsvr libQVelnorClient.so).
//
//   qvelnor [--host ADDR] [--port N] [--user ID] [--password PW] [--connect]
//           [--print-status] [--headless] [--talk] [--run-for SECONDS] [--snapshot FILE.png]
//           [--size WxH] [--fullscreen]

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/velnor_client_view.h"
#include "control/qvelnor_client_ctrl.h"
#include "outside/pixmart/pixmart.h"
#include "platform/com_registry.h"
#include "platform/message_box.h"
#include "platform/textconv.h"
#include "protocol/client_messages.h"
#include "setup/setup_sheet.h"

namespace {

struct Options {
    std::string host, port, user, password, snapshot;
    bool connect = false;
    bool printStatus = false;
    bool headless = false;
    bool talk = false;
    double runForSeconds = 0;
    std::string open;  // --open: a window to open once logged in
    int width = 0;     // --size; 0: the control's own size
    int height = 0;
    bool fullScreen = false;
};

void Usage(FILE* out) {
    std::fputs(
        "usage: qvelnor [options]\n"
        "  --host ADDR         recorder address (name or dotted IPv4)\n"
        "  --port N            recorder port\n"
        "  --user ID           user ID\n"
        "  --password PW       password\n"
        "  --connect           press connect once the window is up\n"
        "  --print-status      echo every status line to standard error\n"
        "  --headless          run without a display (offscreen); message boxes go to\n"
        "                      standard error\n"
        "  --talk              press TALK (two-way audio) once logged in\n"
        "  --open WINDOW       once logged in, open setup (the setup sheet),\n"
        "                      setup-audio (the sheet on its audio page), search\n"
        "                      (the search dialog), keys (the key panel), menu (the\n"
        "                      video's right-click menu) or tooltip (a PTZ key's help)\n"
        "  --size WxH          open the window at this size; the control scales to it\n"
        "  --fullscreen        start with the video alone on the whole screen\n"
        "  --run-for SECONDS   quit after this long\n"
        "  --snapshot FILE     save a PNG of the window before quitting\n",
        out);
}

bool Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "qvelnor: %s needs a value\n", a.c_str());
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string seconds;
        if (a == "--host") {
            if (!value(&o->host))
                return false;
        } else if (a == "--port") {
            if (!value(&o->port))
                return false;
        } else if (a == "--user") {
            if (!value(&o->user))
                return false;
        } else if (a == "--password") {
            if (!value(&o->password))
                return false;
        } else if (a == "--snapshot") {
            if (!value(&o->snapshot))
                return false;
        } else if (a == "--run-for") {
            if (!value(&seconds))
                return false;
            char* end = nullptr;
            o->runForSeconds = std::strtod(seconds.c_str(), &end);
            if (end == seconds.c_str() || *end != '\0' || o->runForSeconds < 0) {
                std::fprintf(stderr, "qvelnor: bad --run-for value '%s'\n", seconds.c_str());
                return false;
            }
        } else if (a == "--connect") {
            o->connect = true;
        } else if (a == "--print-status") {
            o->printStatus = true;
        } else if (a == "--headless") {
            o->headless = true;
        } else if (a == "--talk") {
            o->talk = true;
        } else if (a == "--open") {
            if (!value(&o->open))
                return false;
            if (o->open != "setup" && o->open != "setup-audio" && o->open != "search" &&
                o->open != "keys" && o->open != "menu" && o->open != "tooltip") {
                std::fprintf(stderr, "qvelnor: cannot open '%s'\n", o->open.c_str());
                return false;
            }
        } else if (a == "--size") {
            std::string size;
            if (!value(&size))
                return false;
            char x = 0;
            char rest = 0;
            if (std::sscanf(size.c_str(), "%d%c%d%c", &o->width, &x, &o->height, &rest) != 3 ||
                x != 'x' || o->width <= 0 || o->height <= 0 || o->width > 16384 ||
                o->height > 16384) {
                std::fprintf(stderr, "qvelnor: bad --size value '%s' (want WxH)\n", size.c_str());
                return false;
            }
        } else if (a == "--fullscreen") {
            o->fullScreen = true;
        } else if (a == "--help" || a == "-h") {
            Usage(stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "qvelnor: unknown option '%s'\n", a.c_str());
            Usage(stderr);
            return false;
        }
    }
    return true;
}

// The host's own window: it carries the control, gives it its whole size, and
// closes when the control asks it to (1225; once more from the control's
// final release).
class HostWindow : public Window {
public:
    void SetContent(QWidget* content) { m_content = content; }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_SIZE && m_content != nullptr) {
            m_content->resize(size());
        }
        if (msg == UM_CLOSE_REQUEST) {
            if (!m_closing) {
                m_closing = true;
                close();
            }
            return 0;
        }
        if (msg == WM_CLOSE) {
            m_closing = true;
        }
        return Window::WindowProc(msg, wParam, lParam);
    }

private:
    bool m_closing = false;
    QWidget* m_content = nullptr;
};

HRESULT PutString(IDispatch* control, DISPID id, const std::string& value) {
    const Variant arg = Variant::String(FromUtf8(value));
    return control->Invoke(id, DISPATCH_PROPERTYPUT, &arg, 1, nullptr);
}

template <typename T>
T* Query(IUnknown* object, const Guid& iid) {
    void* p = nullptr;
    return Succeeded(object->QueryInterface(iid, &p)) ? static_cast<T*>(p) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, &options)) {
        return 2;
    }
    if (options.headless) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    app.setApplicationName("QVelnor");

    if (options.headless) {
        // Nobody is there to click a box away.
        SetMessageBoxAnswerer([](const QString& text) {
            std::fprintf(stderr, "qvelnor: message box: %s\n", qPrintable(text));
        });
    }

    HostWindow host;
    host.setWindowTitle("QVelnor client");
    VelnorClientView* view = nullptr;
    // Armed before the control can open any box; quitting also ends a box
    // that is still open.
    if (options.runForSeconds > 0) {
        QTimer::singleShot(static_cast<int>(options.runForSeconds * 1000), &host, [&] {
            if (!options.snapshot.empty()) {
                // The window --open opened, when it is up; else the host.
                QWidget* shown = &host;
                if (view != nullptr && view->SetupSheet() != nullptr &&
                    view->SetupSheet()->isVisible()) {
                    shown = view->SetupSheet();
                }
                if (view != nullptr && view->SearchDialog() != nullptr &&
                    view->SearchDialog()->isVisible()) {
                    shown = view->SearchDialog();
                }
                if (view != nullptr && view->IsFullScreen()) {
                    shown = view->FullScreenWindow();
                }
                // Over it the menu or tooltip that is open, as the screen shows them.
                QImage shot = shown->grab().toImage();
                {
                    QPainter painter(&shot);
                    for (QWidget* w : QApplication::topLevelWidgets()) {
                        const Qt::WindowType type = w->windowType();
                        if (w->isVisible() && (type == Qt::Popup || type == Qt::ToolTip)) {
                            painter.drawPixmap(shown->mapFromGlobal(w->pos()), w->grab());
                        }
                    }
                }
                if (!shot.save(QString::fromStdString(options.snapshot), "PNG")) {
                    std::fprintf(stderr, "qvelnor: cannot write %s\n", options.snapshot.c_str());
                }
            }
            host.close();
            QCoreApplication::exit(0);
        });
    }

    // The control, by its class id, from the library the registry names.
    void* p = nullptr;
    HRESULT hr = CreateInstanceFromRegistry(CLSID_QVelnorClientCtrl, IID_IDispatch, &p);
    if (Failed(hr)) {
        std::fprintf(stderr,
                     "qvelnor: cannot create the client control (0x%08X)%s%s\n"
                     "  registry: %s\n  register it with: qvelnor-regsvr libQVelnorClient.so\n",
                     static_cast<unsigned>(hr), hr == CO_E_DLLNOTFOUND ? ": " : "",
                     hr == CO_E_DLLNOTFOUND ? LastModuleLoadError().c_str() : "",
                     ComponentRegistryPath().c_str());
        return 1;
    }
    auto* control = static_cast<IDispatch*>(p);
    auto* embedded = Query<IEmbeddedControl>(control, IID_IEmbeddedControl);
    auto* viewAccess = Query<IClientViewAccess>(control, IID_IClientViewAccess);
    if (embedded == nullptr || viewAccess == nullptr) {
        std::fprintf(stderr, "qvelnor: the registered class is not the client control\n");
        SafeRelease(embedded);
        SafeRelease(viewAccess);
        control->Release();
        return 1;
    }

    // The properties before the window: creation puts the given ones over
    // what the connection file filled in; SetAddr then applies a full set.
    PutString(control, dispidURLorIP, options.host);
    PutString(control, dispidPortNumber, options.port);
    PutString(control, dispidUserID, options.user);
    PutString(control, dispidUserPWD, options.password);

    HWND controlWnd = kNoWindow;
    hr = embedded->CreateControlWindow(host.hwnd(), ControlRect{}, &controlWnd);
    embedded->Release();
    if (Failed(hr)) {
        std::fprintf(stderr, "qvelnor: the client control could not create its window\n");
        viewAccess->Release();
        control->Release();
        return 1;
    }
    control->Invoke(dispidSetAddr, DISPATCH_METHOD, nullptr, 0, nullptr);

    view = viewAccess->View();
    if (options.printStatus && view != nullptr) {
        view->SetStatusObserver([](const std::u16string& line) {
            std::fprintf(stderr, "status: %s\n", ToUtf8(line).c_str());
            std::fflush(stderr);
        });
    }
    if (view != nullptr) {
        // The title names the recorder and says whether we are connected.
        view->SetTitleObserver([&host](const std::u16string& title) {
            host.setWindowTitle(QString::fromStdU16String(title));
        });
    }
    if (QWidget* w = WidgetFromHandle(controlWnd)) {
        host.resize(options.width > 0 ? QSize(options.width, options.height) : w->size());
        host.SetContent(w);
    }
    host.show();
    if (options.fullScreen && view != nullptr) {
        view->SetFullScreen(true);
    }

    if (options.connect && view != nullptr) {
        PostMessage(view->hwnd(), UM_BUTTON_CLICK, kBtnConnect, 0);
    }
    QTimer talkTimer;
    if (options.talk && view != nullptr) {
        // TALK is a toggle: checked, then clicked, as the mouse would.
        QObject::connect(&talkTimer, &QTimer::timeout, &host, [&] {
            if (view->GetConnectState() == ConnectState::LoggedIn) {
                talkTimer.stop();
                view->SetButtonChecked(kBtnTalk, true);
                PostMessage(view->hwnd(), UM_BUTTON_CLICK, kBtnTalk, 0);
            }
        });
        talkTimer.start(100);
    }
    // --open: the window's button once logged in; the setup sheet turns to
    // its audio page once the recorder's answer has opened it. The key panel's
    // toggle is checked, then clicked, as the mouse would; the menu opens over
    // the middle of the video, and the tooltip is the up-left PTZ key's.
    const bool openSearch = options.open == "search";
    QTimer openTimer;
    if (!options.open.empty() && view != nullptr) {
        bool pressed = false;
        QObject::connect(&openTimer, &QTimer::timeout, &host, [&, pressed]() mutable {
            const bool loggedIn = view->GetConnectState() == ConnectState::LoggedIn;
            if (loggedIn && options.open == "keys") {
                openTimer.stop();
                view->SetButtonChecked(kBtnKeyPanel, true);
                PostMessage(view->hwnd(), UM_BUTTON_CLICK, kBtnKeyPanel, 0);
            } else if (loggedIn && options.open == "menu") {
                openTimer.stop();
                SkinRect r;
                BLDAPI_GetResourceRect(kSkinVideoRect, &r);
                const view_scale::Point middle = view->Scale().ToWindow(
                    view_scale::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
                view->OpenVideoMenu(view->mapToGlobal(QPoint(middle.x, middle.y)));
            } else if (loggedIn && options.open == "tooltip") {
                openTimer.stop();
                view->ShowButtonHelp(kBtnPtzLast);  // up and left
            } else if (!pressed && loggedIn) {
                pressed = true;
                PostMessage(view->hwnd(), UM_BUTTON_CLICK, openSearch ? kBtnSearch : kBtnSetup, 0);
            } else if (pressed && openSearch) {
                if (view->SearchDialog() != nullptr) {
                    openTimer.stop();
                }
            } else if (pressed && view->SetupSheet() != nullptr) {
                openTimer.stop();
                if (options.open == "setup-audio") {
                    view->SetupSheet()->ShowPage(Setup::kAudioPage);
                }
            }
        });
        openTimer.start(100);
    }
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    const int rc = app.exec();
    // The control goes before the window it lives in.
    viewAccess->Release();
    control->Release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rc;
}
