// A control for the launcher's tests: registered in a test's own component
// registry under whatever class id the test chooses, it accepts every call
// and records it, in order, for the test to read back.

#include <string>
#include <vector>

#include "launcher/simple_control.h"
#include "platform/textconv.h"

namespace {

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

std::string Describe(const Variant& v) {
    switch (v.type) {
        case Variant::Type::String:
            return "s:" + ToUtf8(v.str);
        case Variant::Type::Int32:
            return "i:" + std::to_string(v.intVal);
        case Variant::Type::Bool:
            return v.boolVal ? "b:1" : "b:0";
        case Variant::Type::Empty:
            break;
    }
    return "empty";
}

class RecordingControl final : public launcher::SimpleControl {
public:
    HRESULT Invoke(DISPID id, std::uint16_t flags, const Variant* args, std::size_t argCount,
                   Variant* result) override {
        std::string line = (flags == DISPATCH_METHOD ? "method " : "put ") + std::to_string(id);
        if (flags == DISPATCH_PROPERTYPUT && argCount == 1 && args)
            line += " " + Describe(args[0]);
        Calls().push_back(line);
        if (result)
            *result = Variant::Bool(true);
        return S_OK;
    }

private:
    Window* MakeWindow(QWidget* parent) override {
        Calls().push_back("window");
        return new Window(parent);
    }
};

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
    if (clsid == nullptr || iid == nullptr || out == nullptr)
        return E_POINTER;
    return launcher::MakeClassObject<RecordingControl>(*iid, out);
}

EXPORT HRESULT DllCanUnloadNow() {
    return S_FALSE;
}

// The calls so far, one per line, oldest first; and a fresh start.
EXPORT const char* RecordedCalls() {
    static std::string text;
    text.clear();
    for (const std::string& c : Calls())
        text += c + "\n";
    return text.c_str();
}

EXPORT void ClearRecordedCalls() {
    Calls().clear();
}
