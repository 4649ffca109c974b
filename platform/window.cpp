/*
 * Emulates window handles and message passing on top of Qt objects. Each MessageTarget registers
 * its QObject under a fresh HWND in a process-wide registry. PostMessage queues a pooled
 * PostedEvent to that object. SendMessage calls WindowProc directly on the owning thread, or else
 * queues a SendRecord for that thread and blocks until the thread runs DispatchSentMessages.
 * Window and MessageWindow pass every Qt event to HandlePlatformEvent first, and Window also turns
 * mouse, key, geometry and paint events into window messages. Unregister must run before Qt
 * destroys the object, so that posts and waiting senders stop referring to it.
 */
#include "platform/window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>
#include <QTimerEvent>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Handle registry. A poster holds the lock while it queues its event, and a
// target removes itself under the same lock before Qt drops its queued events,
// so an event is never queued for an object that is being destroyed.
struct Entry {
    QObject* object;
    MessageTarget* target;
};
std::mutex g_registryLock;
// The map is allocated once and not freed, so lookups made while static objects are being
// destroyed still find a live map.
std::unordered_map<HWND, Entry>& Registry() {
    static auto* registry = new std::unordered_map<HWND, Entry>();
    return *registry;
}
// Handles count up from 0x10000 under the registry lock and are not handed out again, so a stale
// handle finds no entry rather than another window.
HWND g_nextHandle = 0x10000;

// Two event types are registered with Qt at static initialisation: one carries posted messages,
// the other only wakes a thread that has sent messages waiting.
const QEvent::Type kPostedType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kSentType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Posted messages are the busiest allocation of the client (one per received
// packet), so their events come from a free list and are recycled.
class PostedEvent : public QEvent {
public:
    PostedEvent(UINT msg, WPARAM w, LPARAM l, MessageTicket* ticket)
        : QEvent(kPostedType), m_msg(msg), m_wParam(w), m_lParam(l), m_ticket(ticket) {
        m_handedOver.store(true, std::memory_order_release);
    }
    ~PostedEvent() override {
        // A ticket, when present, is told Finished whenever the event is destroyed, whether it was
        // handled or dropped along with its object's queue.
        if (m_ticket != nullptr) {
            m_ticket->Finished();
        }
    }
    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    // Qt's event queue already orders what the poster wrote before the
    // handler reads it, but inside Qt, where ThreadSanitizer cannot see; the
    // handler's acquire of this flag shows it the hand-over.
    void Receive() const { m_handedOver.load(std::memory_order_acquire); }

    UINT m_msg;
    WPARAM m_wParam;
    LPARAM m_lParam;
    MessageTicket* m_ticket;

private:
    std::atomic<bool> m_handedOver{false};
};

std::mutex g_freeLock;
std::vector<void*>& FreeEvents() {
    static auto* list = new std::vector<void*>();
    return *list;
}
constexpr std::size_t kMaxFreeEvents = 4096;

void* PostedEvent::operator new(std::size_t size) {
    {
        std::lock_guard<std::mutex> lock(g_freeLock);
        auto& list = FreeEvents();
        // Only requests of exactly PostedEvent's size are served from the list, because every
        // recycled block was allocated for that size.
        if (size == sizeof(PostedEvent) && !list.empty()) {
            void* p = list.back();
            list.pop_back();
            return p;
        }
    }
    return ::operator new(size);
}

void PostedEvent::operator delete(void* p) {
    std::lock_guard<std::mutex> lock(g_freeLock);
    auto& list = FreeEvents();
    // The pool holds at most kMaxFreeEvents blocks; further blocks go back to the global heap.
    if (list.size() < kMaxFreeEvents) {
        list.push_back(p);
        return;
    }
    ::operator delete(p);
}

// Messages sent from another thread wait in a queue per receiving thread, so
// that the receiver can take them both from its event loop and while it waits
// for something else (DispatchSentMessages), as a window thread must when it
// stops a worker that is sending to it.
struct SendRecord {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};
std::mutex g_sendLock;
std::condition_variable g_sendDone;
std::unordered_map<QThread*, std::vector<std::shared_ptr<SendRecord>>>& SendQueues() {
    static auto* queues =
        new std::unordered_map<QThread*, std::vector<std::shared_ptr<SendRecord>>>();
    return *queues;
}

// The result is stored before done is set, both under g_sendLock, so a waiter that sees done under
// that lock also sees the result. notify_all wakes every waiting sender, and each one checks only
// its own record.
void Complete(SendRecord& r, LRESULT result) {
    {
        std::lock_guard<std::mutex> lock(g_sendLock);
        r.result = result;
        r.done = true;
    }
    g_sendDone.notify_all();
}

// The wake-up for a thread that has sent messages waiting.
class SentWakeEvent : public QEvent {
public:
    SentWakeEvent() : QEvent(kSentType) {}
};

// Returns null unless the target's object lives on the calling thread, so a queued send is run
// only by the thread that owns the target.
MessageTarget* FindTargetOnThisThread(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = Registry().find(hwnd);
    if (it == Registry().end() || it->second.object->thread() != QThread::currentThread()) {
        return nullptr;
    }
    return it->second.target;
}

// Left button held with Shift gives MK_LBUTTON | MK_SHIFT = 0x0005.
WPARAM MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WPARAM k = 0;
    if (buttons & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        k |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

// Child widgets without this property read as control id 0.
const char* const kControlIdProperty = "qvControlId";

}  // namespace

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, MessageTicket* ticket) {
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = Registry().find(hwnd);
        if (it != Registry().end()) {
            QCoreApplication::postEvent(it->second.object,
                                        new PostedEvent(msg, wParam, lParam, ticket));
            return true;
        }
    }
    // An unknown handle gets no event to finish the ticket, so it is finished here before
    // returning false.
    if (ticket != nullptr) {
        ticket->Finished();
    }
    return false;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MessageTarget* direct = nullptr;
    std::shared_ptr<SendRecord> record;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = Registry().find(hwnd);
        if (it == Registry().end()) {
            return 0;
        }
        QThread* thread = it->second.object->thread();
        // On the owning thread the call is synchronous, but it is made only after the registry
        // lock is released, so WindowProc may post, send or unregister without blocking on that
        // lock.
        if (thread == QThread::currentThread()) {
            direct = it->second.target;
        } else {
            // The record is shared by the queue, the waiting sender and possibly Unregister's
            // orphan list, so it lives until the last of them lets go.
            record = std::make_shared<SendRecord>(SendRecord{hwnd, msg, wParam, lParam});
            {
                std::lock_guard<std::mutex> sendLock(g_sendLock);
                SendQueues()[thread].push_back(record);
            }
            // One wake event is posted per send at high priority, but DispatchSentMessages drains
            // the whole queue, so later wakes may find it already empty and return at once.
            QCoreApplication::postEvent(it->second.object, new SentWakeEvent,
                                        Qt::HighEventPriority);
        }
    }
    if (direct != nullptr) {
        return direct->WindowProc(msg, wParam, lParam);
    }
    std::unique_lock<std::mutex> lock(g_sendLock);
    // The sender blocks with no timeout until the receiving thread, or Unregister with result 0,
    // completes the record.
    g_sendDone.wait(lock, [&] { return record->done; });
    return record->result;
}

void DispatchSentMessages() {
    QThread* self = QThread::currentThread();
    for (;;) {
        std::shared_ptr<SendRecord> record;
        {
            // One record is taken at a time under g_sendLock and run with the lock released, so
            // WindowProc may itself send or post; removing from the front keeps sends in arrival
            // order.
            std::lock_guard<std::mutex> lock(g_sendLock);
            auto it = SendQueues().find(self);
            if (it == SendQueues().end() || it->second.empty()) {
                return;
            }
            record = it->second.front();
            it->second.erase(it->second.begin());
        }
        // A target unregistered since the send was queued, or now living on another thread, is not
        // found, and the sender gets 0.
        MessageTarget* target = FindTargetOnThisThread(record->hwnd);
        Complete(*record, target != nullptr
                              ? target->WindowProc(record->msg, record->wParam, record->lParam)
                              : 0);
    }
}

bool IsWindow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    return Registry().count(hwnd) != 0;
}

QWidget* WidgetFromHandle(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = Registry().find(hwnd);
    return it != Registry().end() ? qobject_cast<QWidget*>(it->second.object) : nullptr;
}

// --- MessageTarget ---------------------------------------------------------

MessageTarget::MessageTarget(QObject* object) : m_object(object) {
    // The handle is assigned and registered in the constructor, so it is valid from construction
    // onward.
    std::lock_guard<std::mutex> lock(g_registryLock);
    m_hwnd = g_nextHandle++;
    Registry()[m_hwnd] = Entry{object, this};
}

MessageTarget::~MessageTarget() {
    Unregister();
}

void MessageTarget::Unregister() {
    HWND gone = kNoWindow;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        // A second call finds kNoWindow and returns, so derived and base destructors may both call
        // this.
        if (m_hwnd == kNoWindow) {
            return;
        }
        // From here on, PostMessage and SendMessage fail at lookup, and PostedEvents already
        // queued see kNoWindow in HandlePlatformEvent and are dropped.
        Registry().erase(m_hwnd);
        gone = m_hwnd;
        m_hwnd = kNoWindow;
    }
    // Senders still waiting for this target get 0 now; their wake-up events
    // die with the object.
    std::vector<std::shared_ptr<SendRecord>> orphans;
    {
        std::lock_guard<std::mutex> lock(g_sendLock);
        for (auto& [thread, queue] : SendQueues()) {
            for (auto it = queue.begin(); it != queue.end();) {
                if ((*it)->hwnd == gone) {
                    orphans.push_back(*it);
                    it = queue.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    // Orphans are completed only after g_sendLock is released, because Complete takes that lock
    // itself.
    for (auto& r : orphans) {
        Complete(*r, 0);
    }
}

LRESULT MessageTarget::WindowProc(UINT, WPARAM, LPARAM) {
    return 0;
}

void MessageTarget::SetTimer(UINT id, unsigned intervalMs) {
    // Starting an id that is already running replaces its timer, so each caller id maps to at most
    // one Qt timer.
    KillTimer(id);
    // Qt returns 0 when the timer cannot start, and then nothing is recorded.
    int qtId = m_object->startTimer(static_cast<int>(intervalMs), Qt::PreciseTimer);
    if (qtId != 0) {
        // m_timers is keyed by Qt's timer id, since that id is all a QTimerEvent carries; the
        // value is the caller's id, sent as WM_TIMER's wParam.
        m_timers[qtId] = id;
    }
}

bool MessageTarget::KillTimer(UINT id) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second == id) {
            m_object->killTimer(it->first);
            m_timers.erase(it);
            return true;
        }
    }
    return false;
}

bool MessageTarget::HandlePlatformEvent(QEvent* e) {
    if (e->type() == kPostedType) {
        auto* pe = static_cast<PostedEvent*>(e);
        pe->Receive();
        // Messages still queued when the target was destroyed are dropped.
        if (m_hwnd != kNoWindow && (pe->m_ticket == nullptr || pe->m_ticket->Deliverable())) {
            WindowProc(pe->m_msg, pe->m_wParam, pe->m_lParam);
        }
        // The event counts as handled even when it is dropped, so Qt does not pass it on.
        return true;
    }
    if (e->type() == kSentType) {
        DispatchSentMessages();
        return true;
    }
    if (e->type() == QEvent::Timer) {
        auto it = m_timers.find(static_cast<QTimerEvent*>(e)->timerId());
        if (it == m_timers.end()) {
            // Timers this map does not know were not started through SetTimer; returning false
            // lets the object's own handling see them.
            return false;
        }
        // After Unregister a known timer still fires, but its tick is swallowed without reaching
        // WindowProc.
        if (m_hwnd != kNoWindow) {
            WindowProc(WM_TIMER, it->second, 0);
        }
        return true;
    }
    return false;
}

// --- Window ----------------------------------------------------------------

Window::Window(QWidget* parent) : QWidget(parent), MessageTarget(this) {
    // Mouse tracking makes Qt report moves with no button held, so hovering also produces
    // WM_MOUSEMOVE.
    setMouseTracking(true);
}

Window::~Window() {
    // Unregistering here, before the QWidget part is torn down, stops new posts and sends from
    // reaching a half-destroyed window.
    Unregister();
}

void Window::DestroyWindow() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    // WM_DESTROY is delivered while the handle is still registered. Unregister follows, and
    // deletion is left to the event loop; m_destroyed makes a second call do nothing.
    WindowProc(WM_DESTROY, 0, 0);
    Unregister();
    hide();
    deleteLater();
}

QWidget* Window::GetDlgItem(int id) const {
    // findChildren searches all descendants, not only direct children, and the first widget found
    // with the id is returned.
    const auto children = findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (ControlId(w) == id) {
            return w;
        }
    }
    return nullptr;
}

void Window::SetControlId(QWidget* w, int id) {
    w->setProperty(kControlIdProperty, id);
}

int Window::ControlId(const QWidget* w) {
    QVariant v = w->property(kControlIdProperty);
    return v.isValid() ? v.toInt() : 0;
}

bool Window::event(QEvent* e) {
    if (HandlePlatformEvent(e)) {
        return true;
    }
    // Once unregistered, the window passes events straight to QWidget without translating them.
    if (hwnd() == kNoWindow) {
        return QWidget::event(e);
    }
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(e);
            const QPoint p = me->position().toPoint();
            // The position is packed into lParam: (10, 20) becomes 0x0014000A.
            const LPARAM l = MakeLParam(p.x(), p.y());
            const WPARAM keys = MouseKeyState(me->buttons(), me->modifiers());
            UINT msg = WM_MOUSEMOVE;
            if (e->type() == QEvent::MouseButtonPress) {
                // Any button other than the right one is reported with a left-button message.
                msg = me->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
            } else if (e->type() == QEvent::MouseButtonRelease) {
                msg = me->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP;
            } else if (e->type() == QEvent::MouseButtonDblClick) {
                msg = me->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDBLCLK;
            }
            // A move reports Qt::NoButton here and so is always forwarded; middle-button presses
            // and releases send nothing but are still accepted.
            if (me->button() != Qt::MiddleButton) {
                WindowProc(msg, keys, l);
            }
            // Mouse events stop here and do not reach QWidget::event.
            e->accept();
            return true;
        }
        case QEvent::Leave:
            WindowProc(WM_MOUSELEAVE, 0, 0);
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* ke = static_cast<QKeyEvent*>(e);
            WPARAM vk = VirtualKeyFromQt(ke->key(), ke->modifiers() & Qt::KeypadModifier);
            if (vk != 0) {
                // lParam carries a repeat count of 1, with bit 30 set for auto-repeats, so a held
                // key's repeats arrive with 0x40000001.
                LPARAM l = 1 | (ke->isAutoRepeat() ? (LPARAM{1} << 30) : 0);
                WindowProc(e->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP, vk, l);
            }
            break;
        }
        case QEvent::Show:
            WindowProc(WM_SHOWWINDOW, 1, 0);
            break;
        case QEvent::Hide:
            WindowProc(WM_SHOWWINDOW, 0, 0);
            break;
        case QEvent::Move: {
            const QPoint p = static_cast<QMoveEvent*>(e)->pos();
            WindowProc(WM_MOVE, 0, MakeLParam(p.x(), p.y()));
            break;
        }
        case QEvent::Resize: {
            const QSize s = static_cast<QResizeEvent*>(e)->size();
            WindowProc(WM_SIZE, SIZE_RESTORED, MakeLParam(s.width(), s.height()));
            break;
        }
        case QEvent::Close:
            WindowProc(WM_CLOSE, 0, 0);
            break;
        default:
            break;
    }
    // The other translated events still go on to QWidget, so Qt's own handling runs after
    // WindowProc.
    return QWidget::event(e);
}

void Window::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // m_painter is valid only during the two WindowProc calls; handlers reach the QPainter through
    // it or through WM_ERASEBKGND's wParam.
    m_painter = &painter;
    WindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&painter), 0);
    WindowProc(WM_PAINT, 0, 0);
    m_painter = nullptr;
}

// --- MessageWindow -----------------------------------------------------------

MessageWindow::MessageWindow() : MessageTarget(this) {}

MessageWindow::~MessageWindow() {
    // Unregistering here stops messages from reaching the object before the QObject part is torn
    // down.
    Unregister();
}

bool MessageWindow::event(QEvent* e) {
    if (HandlePlatformEvent(e)) {
        return true;
    }
    return QObject::event(e);
}

// --- keys ------------------------------------------------------------------

WPARAM VirtualKeyFromQt(int key, bool keypad) {
    // Keypad 5 gives 0x65, while the main keyboard's 5 keeps its ASCII code 0x35.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Keypad digits have codes of their own, apart from the main keyboard's.
        return keypad ? 0x60 + (key - Qt::Key_0) : static_cast<WPARAM>(key);
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Qt's letter keys already equal their ASCII upper-case codes, which are also the
        // virtual-key codes.
        return static_cast<WPARAM>(key);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        // Function keys are consecutive in both sets: F5 gives 0x74.
        return VK_F1 + (key - Qt::Key_F1);
    }
    switch (key) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            // 0 means no mapping, and event() then sends no key message.
            return 0;
    }
}
