// The launcher's stand-ins for the backup, player and remote setup controls:
// real registered controls that take exactly the calls the launcher makes
// and show, in their window, the site they were given and that their work is
// not available yet. A library of its own with the four component entry
// points, registered like the client control.

#include <QLabel>
#include <QVBoxLayout>

#include "launcher/host_controls.h"
#include "launcher/simple_control.h"
#include "platform/com_registry.h"
#include "platform/module_info.h"
#include "platform/textconv.h"

namespace launcher {
namespace {

// Each kind picks a class ID, prog ID and display name through InfoOf, and decides which calls
// Invoke accepts: Player takes only a boolean put of the default value, while the other two take a
// site.
enum class StandIn { Backup, Player, RemoteSetup };

struct StandInInfo {
    const Guid* clsid;
    const char* progId;
    const char* name;
};

// Gives the registration data for a kind; these entries are what DllRegisterServer writes and what
// DllGetClassObject matches against. The return after the switch is reached only for a value
// outside the enum and gives a null clsid, so callers here pass only the members of kAll.
StandInInfo InfoOf(StandIn kind) {
    switch (kind) {
        case StandIn::Backup:
            return {&kBackupControlClsid, "QVELNOR.WebBackup.1", "Web Backup"};
        case StandIn::Player:
            return {&kPlayerControlClsid, "QVELNOR.WebPlayer.1", "Web Player"};
        case StandIn::RemoteSetup:
            return {&kRemoteSetupControlClsid, "QVELNOR.RemoteSetup.1", "Remote Setup"};
    }
    return {nullptr, "", ""};
}

// Every kind, in the order that registration, unregistration and class lookup walk them.
constexpr StandIn kAll[] = {StandIn::Backup, StandIn::Player, StandIn::RemoteSetup};

// A SimpleControl that records the site or performance setting it is handed and shows it as text
// in its window; no other work is done with the values.
class StandInControl final : public SimpleControl {
public:
    explicit StandInControl(StandIn kind) : m_kind(kind) {}

    // A kDispSetAddr method call marks the site as set and reports true. Every other call must be
    // a property put with exactly one argument, else DISP_E_MEMBERNOTFOUND. Each accepted call
    // redraws the label. Example: a kDispPort put of Int32 8000 on RemoteSetup stores "8000",
    // while the same put on Backup fails with DISP_E_TYPEMISMATCH because Backup wants a string.
    HRESULT Invoke(DISPID id, std::uint16_t flags, const Variant* args, std::size_t argCount,
                   Variant* result) override {
        // Excluding Player here makes its kDispSetAddr call fall through to the put check, where
        // it fails as not found.
        if (flags == DISPATCH_METHOD && id == kDispSetAddr && m_kind != StandIn::Player) {
            if (result)
                *result = Variant::Bool(true);
            m_siteSet = true;
            Show();
            return S_OK;
        }
        if (flags != DISPATCH_PROPERTYPUT || argCount != 1 || args == nullptr)
            return DISP_E_MEMBERNOTFOUND;
        const Variant& v = args[0];
        // Player keeps one three-way value: -1 until a put, then 1 for true and 0 for false. A
        // non-bool on DISPID_VALUE is a type mismatch; any other id is not found.
        if (m_kind == StandIn::Player) {
            if (id != DISPID_VALUE || v.type != Variant::Type::Bool)
                return id == DISPID_VALUE ? DISP_E_TYPEMISMATCH : DISP_E_MEMBERNOTFOUND;
            m_performance = v.boolVal ? 1 : 0;
            Show();
            return S_OK;
        }
        // The remote setup takes its port as a number, the backup as text.
        const Variant::Type portType =
            m_kind == StandIn::RemoteSetup ? Variant::Type::Int32 : Variant::Type::String;
        // Address, user and password all need strings and each goes to its own member; the
        // password is stored but Show never prints it.
        switch (id) {
            case kDispAddress:
            case kDispUserId:
            case kDispPassword:
                if (v.type != Variant::Type::String)
                    return DISP_E_TYPEMISMATCH;
                (id == kDispAddress ? m_address : id == kDispUserId ? m_user : m_password) = v.str;
                break;
            // The port is kept as UTF-16 text for either kind so Show can print it unchanged; an
            // Int32 goes through its decimal string.
            case kDispPort:
                if (v.type != portType)
                    return DISP_E_TYPEMISMATCH;
                m_port =
                    portType == Variant::Type::Int32 ? FromUtf8(std::to_string(v.intVal)) : v.str;
                break;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
        Show();
        return S_OK;
    }

private:
    // Builds a window with one centred label and fills it at once. Show returns early while
    // m_label is null, so values put before the window existed first appear here.
    Window* MakeWindow(QWidget* parent) override {
        auto* w = new Window(parent);
        auto* layout = new QVBoxLayout(w);
        m_label = new QLabel(w);
        m_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_label);
        w->setStyleSheet(QStringLiteral("background:#1b1e24; color:#e8ebf0; font-size:16px;"));
        Show();
        return w;
    }

    // Rebuilds the whole label from the current state on each call. Address, port and user are
    // HTML-escaped because the label renders the text as markup; the heading comes from the
    // Latin-1 literals in InfoOf.
    void Show() {
        if (!m_label)
            return;
        QString text = QStringLiteral("<h2>%1</h2>").arg(QString::fromLatin1(InfoOf(m_kind).name));
        if (m_kind == StandIn::Player) {
            text += m_performance < 0
                        ? QStringLiteral("Performance: not given<br>")
                        : QStringLiteral("Performance: %1<br>").arg(m_performance ? "HIGH" : "LOW");
        } else if (m_siteSet || !m_address.empty()) {
            text += QStringLiteral("Site: %1 : %2<br>User: %3<br>")
                        .arg(QString::fromStdU16String(m_address).toHtmlEscaped(),
                             QString::fromStdU16String(m_port).toHtmlEscaped(),
                             QString::fromStdU16String(m_user).toHtmlEscaped());
        } else {
            text += QStringLiteral("No site given<br>");
        }
        text += QStringLiteral("<br><i>Not available yet.</i>");
        m_label->setText(text);
    }

    StandIn m_kind;
    QLabel* m_label = nullptr;
    std::u16string m_address, m_port, m_user, m_password;
    // -1 means no value has been put yet, which Show prints as "not given".
    int m_performance = -1;
    bool m_siteSet = false;
};

}  // namespace
}  // namespace launcher

// C linkage and default visibility let the four entry points below be looked up by name in the
// shared library.
#define QV_COMPONENT_EXPORT extern "C" __attribute__((visibility("default")))

using launcher::InfoOf;
using launcher::kAll;

namespace {
// An address inside this library. Not an exported entry point: a process that
// holds another component's DllRegisterServer would resolve that name to it.
void ModuleAnchor() {}
}  // namespace

// Writes one class entry per kind into the component registry file, each pointing at this
// library's own path as found from ModuleAnchor's address. Returns SELFREG_E_CLASS when the path
// is not found or the file fails to load or save. All three entries are written before the single
// save.
QV_COMPONENT_EXPORT HRESULT DllRegisterServer() {
    const std::string module = ModulePathOf(reinterpret_cast<const void*>(&ModuleAnchor));
    const std::string path = ComponentRegistryPath();
    RegistryFile reg;
    if (module.empty() || !reg.Load(path))
        return SELFREG_E_CLASS;
    for (auto kind : kAll) {
        ClassEntry entry;
        entry.clsid = *InfoOf(kind).clsid;
        entry.progId = InfoOf(kind).progId;
        // For example, "Web Backup" becomes "Web Backup Control".
        entry.typeName = std::string(InfoOf(kind).name) + " Control";
        entry.modulePath = module;
        entry.control = true;
        WriteClassEntry(reg, entry);
    }
    return reg.Save(path) ? S_OK : SELFREG_E_CLASS;
}

// Removes the same three class IDs and saves. Unlike registering, this needs no module path.
QV_COMPONENT_EXPORT HRESULT DllUnregisterServer() {
    const std::string path = ComponentRegistryPath();
    RegistryFile reg;
    if (!reg.Load(path))
        return SELFREG_E_CLASS;
    for (auto kind : kAll)
        RemoveClassEntry(reg, *InfoOf(kind).clsid);
    return reg.Save(path) ? S_OK : SELFREG_E_CLASS;
}

// Answers only the three class IDs of kAll, passing the matching kind and the requested interface
// on to MakeClassObject. *out is cleared first, so it is null on every failure after the pointer
// check.
QV_COMPONENT_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
    if (clsid == nullptr || iid == nullptr || out == nullptr)
        return E_POINTER;
    *out = nullptr;
    for (auto kind : kAll) {
        if (*clsid == *InfoOf(kind).clsid)
            return launcher::MakeClassObject<launcher::StandInControl>(*iid, out, kind);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

QV_COMPONENT_EXPORT HRESULT DllCanUnloadNow() {
    return S_FALSE;  // stays loaded for the life of the process
}
