/*
 * Gives small embedded controls their COM-style plumbing. SimpleControl answers interface queries
 * and reference counting, reports every dispatch name as unknown, and makes its one window on
 * request through the subclass's MakeWindow, destroying that window with the object. SimpleFactory
 * keeps constructor arguments and builds a fresh object for each CreateInstance, and
 * MakeClassObject hands out a new factory under the requested interface.
 */
#pragma once
// A small embeddable control with a dispatch interface, and the class factory
// that makes it: what the launcher's stand-in controls (and the tests' own
// controls) are built from. A subclass answers Invoke and makes its window.

#include <QWidget>

#include <tuple>
#include <utility>

#include "platform/com_base.h"
#include "platform/window.h"

namespace launcher {

class SimpleControl : public IDispatch, public IEmbeddedControl {
public:
    // IUnknown and IDispatch both give the IDispatch base, so every IUnknown request yields one
    // pointer; an unknown id leaves *out null.
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IEmbeddedControl)
            *out = static_cast<IEmbeddedControl*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return m_refs.Add(); }
    std::uint32_t Release() override {
        const std::uint32_t left = m_refs.Drop();
        if (left == 0)
            delete this;
        return left;
    }
    // No name is known: each of the count ids is set to DISPID_UNKNOWN and the call reports
    // DISP_E_UNKNOWNNAME.
    HRESULT GetIDsOfNames(const std::u16string*, std::size_t count, DISPID* ids) override {
        for (std::size_t i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT SetClientSite(IUnknown*) override { return S_OK; }
    HRESULT CreateControlWindow(HWND parent, const ControlRect& rect, HWND* hwnd) override {
        QWidget* host = WidgetFromHandle(parent);
        // Fails when the parent handle maps to no widget or a window was already made: a control
        // makes at most one window.
        if (host == nullptr || m_window != nullptr)
            return E_FAIL;
        m_window = MakeWindow(host);
        // ControlRect holds edges, not a size: left 10 and right 110 give width 100. An empty rect
        // keeps the geometry MakeWindow chose.
        if (!rect.Empty())
            m_window->setGeometry(rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top);
        m_window->show();
        if (hwnd)
            *hwnd = m_window->hwnd();
        return S_OK;
    }

protected:
    // Protected, so a control is deleted only through Release; the window it made is destroyed
    // with it.
    virtual ~SimpleControl() {
        if (m_window)
            m_window->DestroyWindow();
    }
    virtual Window* MakeWindow(QWidget* parent) = 0;
    Window* window() const { return m_window; }

private:
    RefCount m_refs;
    Window* m_window = nullptr;
};

// Makes a T (constructed from Args) for each CreateInstance.
template <typename T, typename... Args>
class SimpleFactory final : public IClassFactory {
public:
    explicit SimpleFactory(Args... args) : m_args(std::move(args)...) {}
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return m_refs.Add(); }
    std::uint32_t Release() override {
        const std::uint32_t left = m_refs.Drop();
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // Each call copies the stored arguments into a new T, so every instance is built from the
        // same values.
        auto* object = std::apply([](auto... a) { return new T(a...); }, m_args);
        object->AddRef();
        // Bracketing QueryInterface with AddRef and Release keeps the new object alive during the
        // query; afterwards it lives only through the reference the query handed out.
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT LockServer(bool) override { return S_OK; }

private:
    RefCount m_refs;
    std::tuple<Args...> m_args;
};

// A class object for DllGetClassObject.
template <typename T, typename... Args>
HRESULT MakeClassObject(const Guid& iid, void** out, Args... args) {
    // The same bracketing as CreateInstance: the caller keeps the factory only through the
    // reference QueryInterface gives.
    auto* factory = new SimpleFactory<T, Args...>(std::move(args)...);
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

}  // namespace launcher
