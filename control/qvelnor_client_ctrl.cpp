/*
 * A component control that hosts a VelnorClientView inside a host window, such as a web browser
 * page. The control hands out its interfaces through QueryInterface, and Invoke exposes four
 * string properties and two methods by DISPID. The property-bag Load and Save persist the same
 * four strings through a table of member pointers. CreateControlWindow parents the control and
 * runs OnCreate, which finds a hosting browser through the site, loads the skin, creates the view
 * and sizes it, fills its form and installs an application event filter. That filter passes
 * top-level moves and sizes to the control created last, and the final Release or WM_DESTROY takes
 * the hook and the view down again.
 */
#include "control/qvelnor_client_ctrl.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

#include "client/velnor_client_view.h"
#include "control/qvelnor_client_app.h"
#include "outside/pixmart/pixmart.h"
#include "platform/message_box.h"
#include "platform/textconv.h"
#include "protocol/client_messages.h"

namespace {

CQVelnorClientCtrl::ModalRunner& Runner() {
    // Held as a function-local static, so the runner is in place before its first use; while it is
    // empty, dialogs run through exec.
    static CQVelnorClientCtrl::ModalRunner runner;
    return runner;
}

void RunModal(QDialog& dialog) {
    // A runner installed with SetModalRunner replaces exec for every modal dialog opened through
    // this function.
    if (Runner()) {
        Runner()(dialog);
    } else {
        dialog.exec();
    }
}

// The control the window hook works for: the one created last.
CQVelnorClientCtrl* g_hookCtrl = nullptr;

struct DispName {
    const char16_t* name;
    DISPID id;
};
// The table GetIDsOfNames searches; names are matched with SameNameNoCase.
constexpr DispName kDispNames[] = {
    {u"URLorIP", dispidURLorIP}, {u"PortNumber", dispidPortNumber}, {u"UserID", dispidUserID},
    {u"UserPWD", dispidUserPWD}, {u"SetAddr", dispidSetAddr},       {u"AboutBox", DISPID_ABOUTBOX},
};

// Lengths must match first. Only ASCII a to z are folded to upper case by subtracting 32, so u'r'
// (114) becomes u'R' (82); every other character must match exactly.
bool SameNameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Persistence keys, in the order they are written.
struct PersistKey {
    const char16_t* name;
    // A pointer to member, so a single loop serves InitNew, Load and Save for all the fields.
    std::u16string CQVelnorClientCtrl::*field;
};
constexpr PersistKey kPersistKeys[] = {
    {u"sURLorIP", &CQVelnorClientCtrl::m_URLorIP},
    {u"sPortNum", &CQVelnorClientCtrl::m_PortNumber},
    {u"sUserID", &CQVelnorClientCtrl::m_UserID},
    {u"sUserPWD", &CQVelnorClientCtrl::m_UserPWD},
};
constexpr char16_t kVersionKey[] = u"_Version";

}  // namespace

void ShowControlMessageBox(QWidget* parent, const std::u16string& text, bool warning) {
    // The title is fixed; the flag chooses between a warning icon and an information icon.
    ShowMessageBox(parent, QStringLiteral("QVelnorClient"), QString::fromStdU16String(text),
                   warning ? MessageBoxIcon::Warning : MessageBoxIcon::Information);
}

// The thread's window hook for moves and sizes: an application event filter
// that watches the top-level windows of the control's thread.
class CQVelnorClientCtrl::MoveSizeHook : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // The filter only watches: it returns false for every event, so nothing is consumed. It
        // reacts only to Move and Resize of top-level widgets on its own thread.
        if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow() && watched->thread() == thread()) {
            // The handler is static and acts on g_hookCtrl, not on the control that owns this
            // filter.
            CQVelnorClientCtrl::OnHostMoveOrSize();
        }
        return false;
    }
};

void CQVelnorClientCtrl::SetModalRunner(ModalRunner runner) {
    // The runner is shared by every control in the process.
    Runner() = std::move(runner);
}

CQVelnorClientCtrl::CQVelnorClientCtrl() : Window(nullptr) {
    // Each construction is reported to the app object, and ObjectDestroyed in the destructor
    // balances it.
    CQVelnorClientApp::Instance().ObjectCreated();
}

CQVelnorClientCtrl::~CQVelnorClientCtrl() {
    RemoveHook();
    // The global is cleared only if it still points here, because a control created later may have
    // replaced it.
    if (g_hookCtrl == this) {
        g_hookCtrl = nullptr;
    }
    SafeRelease(m_browser);
    SafeRelease(m_site);
    CQVelnorClientApp::Instance().ObjectDestroyed();
}

// --- IUnknown ------------------------------------------------------------------

HRESULT CQVelnorClientCtrl::QueryInterface(const Guid& iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    // IUnknown, IDispatch and the control's dispatch interface all return the same IDispatch
    // pointer. Each success adds a reference that the caller must release.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__DQVelnorClient) {
        *out = static_cast<IDispatch*>(this);
    } else if (iid == IID_IObjectSafety) {
        *out = static_cast<IObjectSafety*>(this);
    } else if (iid == IID_IPersistPropertyBag) {
        *out = static_cast<IPersistPropertyBag*>(this);
    } else if (iid == IID_IEmbeddedControl) {
        *out = static_cast<IEmbeddedControl*>(this);
    } else if (iid == IID_IClientViewAccess) {
        *out = static_cast<IClientViewAccess*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

std::uint32_t CQVelnorClientCtrl::AddRef() {
    return m_refs.Add();
}

std::uint32_t CQVelnorClientCtrl::Release() {
    // At zero, OnFinalRelease closes the host or the parent, and then the window is destroyed.
    const std::uint32_t left = m_refs.Drop();
    if (left == 0) {
        OnFinalRelease();
        DestroyWindow();
    }
    return left;
}

// --- IDispatch -------------------------------------------------------------------

HRESULT CQVelnorClientCtrl::GetIDsOfNames(const std::u16string* names, std::size_t count,
                                          DISPID* ids) {
    // Null arrays are accepted when count is zero.
    if ((names == nullptr || ids == nullptr) && count > 0)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (std::size_t i = 0; i < count; ++i) {
        // Each name is resolved on its own. An unknown name keeps DISPID_UNKNOWN and makes the
        // call fail, while the known names are still filled in; for example, {"urlorip", "Foo"}
        // gives {dispidURLorIP, DISPID_UNKNOWN} and DISP_E_UNKNOWNNAME.
        ids[i] = DISPID_UNKNOWN;
        for (const DispName& n : kDispNames) {
            if (SameNameNoCase(names[i], n.name))
                ids[i] = n.id;
        }
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CQVelnorClientCtrl::Invoke(DISPID id, std::uint16_t flags, const Variant* args,
                                   std::size_t argCount, Variant* result) {
    if (argCount > 0 && args == nullptr)
        return E_POINTER;
    // The property cases only pick the target string and carry on after the switch; the method
    // cases and unknown ids return inside it.
    std::u16string* property = nullptr;
    switch (id) {
        case dispidURLorIP:
            property = &m_URLorIP;
            break;
        case dispidPortNumber:
            property = &m_PortNumber;
            break;
        case dispidUserID:
            property = &m_UserID;
            break;
        case dispidUserPWD:
            property = &m_UserPWD;
            break;
        case dispidSetAddr:
            // The methods answer only a method call with no arguments.
            if (!(flags & DISPATCH_METHOD))
                return DISP_E_MEMBERNOTFOUND;
            if (argCount != 0)
                return DISP_E_BADPARAMCOUNT;
            {
                const bool ok = SetAddr();
                if (result != nullptr)
                    *result = Variant::Bool(ok);
            }
            return S_OK;
        case DISPID_ABOUTBOX:
            if (!(flags & DISPATCH_METHOD))
                return DISP_E_MEMBERNOTFOUND;
            if (argCount != 0)
                return DISP_E_BADPARAMCOUNT;
            AboutBox();
            if (result != nullptr)
                *result = Variant();
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
    // Put is tested before get, so flags that carry both bits act as a put. A put needs exactly
    // one string argument.
    if (flags & DISPATCH_PROPERTYPUT) {
        if (argCount != 1)
            return DISP_E_BADPARAMCOUNT;
        if (args[0].type != Variant::Type::String)
            return DISP_E_TYPEMISMATCH;
        *property = args[0].str;
        return S_OK;
    }
    if (flags & DISPATCH_PROPERTYGET) {
        if (argCount != 0)
            return DISP_E_BADPARAMCOUNT;
        // With no result slot, the value is read and then discarded.
        if (result != nullptr)
            *result = Variant::String(*property);
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

// --- IObjectSafety -------------------------------------------------------------

HRESULT CQVelnorClientCtrl::GetInterfaceSafetyOptions(const Guid& iid, std::uint32_t* supported,
                                                      std::uint32_t* enabled) {
    void* p = nullptr;
    // QueryInterface serves only as a support test; the reference it added is released straight
    // away.
    const HRESULT hr = QueryInterface(iid, &p);
    if (Succeeded(hr)) {
        static_cast<IUnknown*>(static_cast<IDispatch*>(this))->Release();
    }
    // Both option bits are reported even for an interface that is not supported, and the failure
    // code is returned alongside them.
    const std::uint32_t both =
        INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    if (supported != nullptr)
        *supported = both;
    if (enabled != nullptr)
        *enabled = both;
    return hr;
}

HRESULT CQVelnorClientCtrl::SetInterfaceSafetyOptions(const Guid& iid, std::uint32_t mask,
                                                      std::uint32_t enabled) {
    void* p = nullptr;
    if (Failed(QueryInterface(iid, &p)))
        return E_NOINTERFACE;
    static_cast<IUnknown*>(static_cast<IDispatch*>(this))->Release();
    const std::uint32_t both =
        INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    // The call fails if the mask names bits beyond these two, or if any masked bit is not also
    // enabled; nothing is stored.
    if ((mask & ~both) != 0)
        return E_FAIL;
    if ((mask & ~enabled) != 0)
        return E_FAIL;
    return S_OK;  // nothing to store: the control is always safe
}

// --- IPersistPropertyBag ---------------------------------------------------------

HRESULT CQVelnorClientCtrl::InitNew() {
    // All four strings are cleared.
    for (const PersistKey& k : kPersistKeys)
        (this->*k.field).clear();
    return S_OK;
}

HRESULT CQVelnorClientCtrl::Load(IPropertyBag* bag) {
    if (bag == nullptr)
        return E_POINTER;
    // The version is read for the record only: 1.0 is the one format there is.
    Variant version;
    // The result of this read is ignored.
    bag->Read(kVersionKey, &version);
    for (const PersistKey& k : kPersistKeys) {
        Variant v;
        // A missing value, or one that is not a string, clears the field instead of keeping the
        // old value.
        const bool found = Succeeded(bag->Read(k.name, &v)) && v.type == Variant::Type::String;
        (this->*k.field) = found ? v.str : std::u16string();
    }
    return S_OK;
}

HRESULT CQVelnorClientCtrl::Save(IPropertyBag* bag) {
    if (bag == nullptr)
        return E_POINTER;
    // The version is written first. The first failed write stops the loop, and any failure is
    // reported as E_FAIL.
    HRESULT hr =
        bag->Write(kVersionKey, Variant::Int32(static_cast<std::int32_t>(kCtrlPersistVersion)));
    for (const PersistKey& k : kPersistKeys) {
        if (Failed(hr))
            break;
        hr = bag->Write(k.name, Variant::String(this->*k.field));
    }
    return Failed(hr) ? E_FAIL : S_OK;
}

// --- IEmbeddedControl -------------------------------------------------------------

HRESULT CQVelnorClientCtrl::SetClientSite(IUnknown* site) {
    // The new site gets its AddRef before the old one is released, so setting the same site again
    // cannot drop its last reference.
    if (site != nullptr)
        site->AddRef();
    SafeRelease(m_site);
    m_site = site;
    return S_OK;
}

HRESULT CQVelnorClientCtrl::CreateControlWindow(HWND parent, const ControlRect& rect,
                                                HWND* hwndOut) {
    // The output is set to no window first, so every failure path leaves it defined.
    if (hwndOut != nullptr)
        *hwndOut = kNoWindow;
    QWidget* parentWidget = WidgetFromHandle(parent);
    if (parentWidget == nullptr)
        return E_INVALIDARG;
    // m_ownedView is set only by a successful OnCreate, so a second call on the same control
    // fails.
    if (m_ownedView != nullptr)
        return E_UNEXPECTED;  // one window per control
    setParent(parentWidget);
    // With an empty rectangle the control is not placed yet; it takes the view's size after
    // creation.
    if (!rect.Empty()) {
        setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    if (OnCreate() != 0) {
        // OnCreate fails only before the view exists, so the control is detached and hidden with
        // m_ownedView still null.
        setParent(nullptr);
        hide();
        return E_FAIL;
    }
    if (rect.Empty()) {
        resize(m_ownedView->size());
    }
    show();
    if (hwndOut != nullptr)
        *hwndOut = hwnd();
    return S_OK;
}

// --- window --------------------------------------------------------------------

int CQVelnorClientCtrl::OnCreate() {
    // 1, 2: a web browser hosting us, and its top window.
    if (m_site != nullptr && m_browser == nullptr) {
        void* p = nullptr;
        // The browser is found through the site's service provider. The provider is released, and
        // the browser reference is kept in m_browser.
        if (Succeeded(m_site->QueryInterface(IID_IServiceProvider, &p))) {
            auto* services = static_cast<IServiceProvider*>(p);
            void* browser = nullptr;
            if (Succeeded(services->QueryService(SID_SWebBrowserApp, IID_IWebBrowser, &browser))) {
                m_browser = static_cast<IWebBrowser*>(browser);
            }
            services->Release();
        }
    }
    if (m_browser != nullptr) {
        HWND top = kNoWindow;
        if (Succeeded(m_browser->GetHwnd(&top)) && top != kNoWindow) {
            m_hostWnd = top;
        }
        // The hosting browser's address bar, menu bar and toolbar are hidden.
        m_browser->PutAddressBar(false);
        m_browser->PutMenuBar(false);
        m_browser->PutToolBar(false);
    }

    // 3, 4: the skin and the background rectangle.
    const int n = BLDAPI_Initialize("ResKV.dll", 1);
    // A nonzero result is shown as a warning carrying its code, and creation fails.
    if (n != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Resource Load ERROR : %d", n);
        ShowControlMessageBox(parentWidget(), FromUtf8(text), true);
        return -1;
    }
    SkinRect background;
    BLDAPI_GetResourceRect(kSkinBackgroundRectId, &background);

    // 5: the view.
    auto* view = new VelnorClientView(this);
    SetControlId(view, kViewControlId);
    // The view is sized to the skin's background rectangle plus 4; a background with right 640 and
    // bottom 480 gives a 644 by 484 view.
    view->setGeometry(0, 0, background.right + 4, background.bottom + 4);
    view->show();
    // m_view is cleared by close requests so that the hook stops acting, while m_ownedView stays
    // set for resizing and WM_DESTROY.
    m_view = view;
    m_ownedView = view;

    // 6
    g_hookCtrl = this;
    if (m_browser != nullptr)
        ActivateInPlace();
    // 7
    view->SetControlWindow(m_hostWnd != kNoWindow ? m_hostWnd : hwnd());
    // 8
    view->Initialise();
    // 9: the connection file first; the properties win over it.
    view->LoadConnectionFile();
    // The properties are applied after the connection file, so each non-empty property overrides
    // the file's value.
    ApplyPropertiesToForm();
    // 10
    InstallHook();
    return 0;
}

void CQVelnorClientCtrl::ApplyPropertiesToForm() {
    if (m_view == nullptr)
        return;
    const std::pair<int, const std::u16string*> fields[] = {{IDC_ADDRESS, &m_URLorIP},
                                                            {IDC_USER, &m_UserID},
                                                            {IDC_PASSWORD, &m_UserPWD},
                                                            {IDC_PORT, &m_PortNumber}};
    for (const auto& [id, text] : fields) {
        // An empty property leaves the form's existing text in place.
        if (!text->empty())
            m_view->SetEditText(id, *text);
    }
}

bool CQVelnorClientCtrl::SetAddr() {
    // Address, port and user are required; the password may be empty.
    if (m_URLorIP.empty() || m_PortNumber.empty() || m_UserID.empty()) {
        return false;
    }
    // Only fills the form; the user's connect button connects.
    ApplyPropertiesToForm();
    return true;
}

void CQVelnorClientCtrl::AboutBox() {
    // The dialog lives on the stack, and its labels, layout and buttons are its children and go
    // with it.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("About QVelnorClient"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* name = new QLabel(QStringLiteral("QVelnorClient Control, Version 1.0"), &dialog);
    name->setObjectName(QStringLiteral("aboutName"));
    layout->addWidget(name);
    layout->addWidget(
        new QLabel(QStringLiteral("Remote client for networked video recorders"), &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    RunModal(dialog);
}

bool CQVelnorClientCtrl::PreTranslateMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (m_view != nullptr) {
        // Keys are offered to the view first; with no view, nothing is consumed.
        return m_view->PreTranslateKey(msg, wParam);
    }
    return false;
}

HWND CQVelnorClientCtrl::ParentHandle() const {
    // Returns kNoWindow when the parent is missing or is not a Window.
    auto* parent = dynamic_cast<Window*>(parentWidget());
    return parent != nullptr ? parent->hwnd() : kNoWindow;
}

LRESULT CQVelnorClientCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case UM_CLOSE_REQUEST:
            // With a host top window, that window is asked to close and an information box
            // follows; otherwise the request is passed on to the parent. Either way m_view is
            // cleared, and the message does not reach Window::WindowProc.
            if (m_hostWnd != kNoWindow) {
                SendMessage(m_hostWnd, WM_CLOSE, 0, 0);
                ShowControlMessageBox(parentWidget(), u"===>>>  Webframe Close Message  \r\n",
                                      false);
            } else {
                SendMessage(ParentHandle(), UM_CLOSE_REQUEST, 0, 0);
            }
            m_view = nullptr;
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            OnMouseActivate();
            break;
        case WM_SIZE:
            // The view fills the control and draws itself at that size.
            if (m_ownedView != nullptr) {
                m_ownedView->resize(size());
            }
            break;
        case WM_PAINT:
            // White under the view; visible only where the view does not cover us.
            if (QPainter* painter = PaintPainter()) {
                painter->fillRect(rect(), Qt::white);
            }
            // Painting is finished here and does not reach the base procedure.
            return 0;
        case WM_DESTROY:
            // The hook goes first so that no move or size reaches a view that is being destroyed;
            // the message then continues to the base procedure.
            RemoveHook();
            if (m_ownedView != nullptr) {
                m_ownedView->DestroyWindow();
            }
            m_view = nullptr;
            break;
        default:
            break;
    }
    return Window::WindowProc(msg, wParam, lParam);
}

void CQVelnorClientCtrl::OnMouseActivate() {
    // A click activates the control only when a browser hosts it.
    if (m_browser != nullptr)
        ActivateInPlace();
}

void CQVelnorClientCtrl::ActivateInPlace() {
    // In place with its user interface: the control's window takes the focus
    // in the host's page.
    if (QWidget* top = window(); top != nullptr && top != this)
        top->activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void CQVelnorClientCtrl::OnFinalRelease() {
    // Takes the same close path as UM_CLOSE_REQUEST, but without the message box.
    RemoveHook();
    if (m_hostWnd != kNoWindow) {
        SendMessage(m_hostWnd, WM_CLOSE, 0, 0);
    } else {
        SendMessage(ParentHandle(), UM_CLOSE_REQUEST, 0, 0);
    }
    m_view = nullptr;
}

void CQVelnorClientCtrl::InstallHook() {
    // Each control installs at most one filter, so calling this again does nothing.
    if (m_hook == nullptr) {
        m_hook = new MoveSizeHook(this);
        qApp->installEventFilter(m_hook);
    }
}

void CQVelnorClientCtrl::RemoveHook() {
    if (m_hook != nullptr) {
        // The filter is removed from the application before it is deleted.
        qApp->removeEventFilter(m_hook);
        delete m_hook;
        m_hook = nullptr;
    }
}

void CQVelnorClientCtrl::OnHostMoveOrSize() {
    CQVelnorClientCtrl* ctrl = g_hookCtrl;
    // Only the control created last reacts, and only while its view is alive and of the
    // docked-panels kind.
    if (ctrl == nullptr || ctrl->m_view == nullptr)
        return;
    if (ctrl->m_view->RecorderKind() == kKindDockedPanels) {
        ctrl->DockPanels();
    }
}

void CQVelnorClientCtrl::DockPanels() {
    // Docked panels are children of the view and move with it by themselves;
    // this only puts back one that something else has moved, and repaints.
    if (MainKeyPanel* keys = m_view->KeyPanel()) {
        // Either panel may be absent, and each one that is present docks on its own.
        keys->Dock();
    }
    if (SetupPlay* play = m_view->PlayPanel()) {
        play->Dock();
    }
}
