// The view on the screen: the skin drawn scaled in any window size with mouse
// points mapped back, the video alone on the whole screen, and the keyboard
// (the login form's Enter, Tab through the bar, the shortcuts, the PTZ arrows
// and the channel digits).
//
// The skin's back buffer, its buttons and every rectangle stay in design
// coordinates; only the presentation is scaled. The scaled copy of the back
// buffer is made once per window size and then only where a button changed,
// so a paint is one copy whatever the size.

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariant>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

#include "client/velnor_client_view.h"
#include "client/view_keys.h"
#include "outside/pixmart/pixmart.h"
#include "protocol/client_messages.h"

namespace {

QRect ToQRect(const view_scale::Rect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

view_scale::Rect FromSkin(const SkinRect& r) {
    return view_scale::Rect{r.left, r.top, r.right, r.bottom};
}

SkinRect SkinRectOf(int id) {
    SkinRect r;
    BLDAPI_GetResourceRect(id, &r);
    return r;
}

// Skin pixels taken around a changed rectangle when it is scaled again, so the
// smoothing at its edges sees its neighbours as the whole picture's would.
constexpr int kRescaleMargin = 2;

// A child's font at the scale: its design font's pixel size times the factor.
// The design font is kept on the child the first time it is scaled, and put
// back at the design size; a child never scaled is left untouched.
void ScaleFont(QWidget* w, double factor) {
    static const char* const kDesignFont = "qvDesignFont";
    QVariant design = w->property(kDesignFont);
    if (!design.isValid()) {
        if (factor == 1.0) {
            return;
        }
        design = w->font();
        w->setProperty(kDesignFont, design);
    }
    QFont f = design.value<QFont>();
    if (factor != 1.0) {
        const int pixels = QFontInfo(f).pixelSize();
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels * factor))));
    }
    w->setFont(f);
}

}  // namespace

// --- scaling ---------------------------------------------------------------------

void VelnorClientView::ApplyScale() {
    if (m_skin == nullptr) {
        return;
    }
    const SkinRect& bk = m_skin->BackgroundRect();
    const view_scale::Scale scale =
        view_scale::ScaleFor({width(), height()}, {bk.right, bk.bottom});
    const bool changed = scale.factor != m_scale.factor || scale.offsetX != m_scale.offsetX ||
                         scale.offsetY != m_scale.offsetY;
    m_scale = scale;
    if (m_scale.Unscaled()) {
        m_scaledBack = QImage();
    } else if (changed || m_scaledBack.isNull()) {
        const QRect whole = ToQRect(m_scale.ToWindow(view_scale::Rect{0, 0, bk.right, bk.bottom}));
        m_scaledBack = m_skin->BackBuffer().scaled(whole.size(), Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation);
    }
    auto place = [&](QWidget* w, int skinId) {
        w->setGeometry(ToQRect(m_scale.ToWindow(FromSkin(SkinRectOf(skinId)))));
        // Inner widgets first: each keeps its own design font, taken before
        // its parent's changes.
        for (QWidget* inner : w->findChildren<QWidget*>()) {
            ScaleFont(inner, m_scale.factor);
        }
        ScaleFont(w, m_scale.factor);
    };
    for (int id = IDC_ADDRESS; id <= IDC_STATUS_LIST; ++id) {
        place(GetDlgItem(id), kSkinFirstControlRect + id - IDC_ADDRESS);
    }
    place(m_ptzChannelLabel, kSkinPtzChannelRect);
    if (QWidget* surface = WidgetFromHandle(m_displayWindow);
        surface != nullptr && !IsFullScreen()) {
        surface->setGeometry(ToQRect(m_scale.ToWindow(FromSkin(SkinRectOf(kSkinVideoRect)))));
    }
    // Docked panels take their dock place at the new scale.
    for (SkinPanel* panel :
         {static_cast<SkinPanel*>(m_keyPanel), static_cast<SkinPanel*>(m_playPanel)}) {
        if (panel != nullptr && panel->Docked()) {
            panel->Dock();
        }
    }
    update();
}

QRect VelnorClientView::SkinToView(const QRect& skin) {
    return ToQRect(m_scale.ToWindow(view_scale::Rect{
        skin.left(), skin.top(), skin.left() + skin.width(), skin.top() + skin.height()}));
}

QPoint VelnorClientView::ViewToSkin(QPoint view) {
    const view_scale::Point p = m_scale.ToSkin({view.x(), view.y()});
    return QPoint(p.x, p.y);
}

void VelnorClientView::RescaleBack(const SkinRect& changed) {
    const QImage& back = m_skin->BackBuffer();
    const QRect inner =
        QRect(QPoint(changed.left, changed.top), QPoint(changed.right - 1, changed.bottom - 1))
            .intersected(back.rect());
    if (inner.isEmpty() || m_scaledBack.isNull()) {
        return;
    }
    const QRect outer =
        inner.adjusted(-kRescaleMargin, -kRescaleMargin, kRescaleMargin, kRescaleMargin)
            .intersected(back.rect());
    // Window rectangles relative to the scaled copy's origin.
    const view_scale::Scale atOrigin{m_scale.factor, 0, 0};
    auto mapped = [&](const QRect& r) {
        return ToQRect(
            atOrigin.ToWindow(view_scale::Rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}));
    };
    const QRect outerOut = mapped(outer);
    const QRect innerOut = mapped(inner);
    if (innerOut.isEmpty()) {
        return;
    }
    const QImage part =
        back.copy(outer).scaled(outerOut.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    {
        QPainter p(&m_scaledBack);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(innerOut.topLeft(), part,
                    QRect(innerOut.topLeft() - outerOut.topLeft(), innerOut.size()));
    }
    update(innerOut.translated(m_scale.offsetX, m_scale.offsetY));
}

void VelnorClientView::PaintFace(QPainter& painter) {
    if (m_scale.Unscaled()) {
        const SkinRect& bk = m_skin->BackgroundRect();
        painter.drawImage(QPoint(bk.left, bk.top), m_skin->BackBuffer());
    } else {
        painter.drawImage(QPoint(m_scale.offsetX, m_scale.offsetY), m_scaledBack);
    }
    // The bar button that has the keyboard focus: a ring drawn over the face,
    // never into the back buffer.
    if (const ImageButton* b = Button(m_barFocus); b != nullptr && hasFocus()) {
        const QRect r = ToQRect(m_scale.ToWindow(FromSkin(b->rect)));
        painter.save();
        painter.setPen(QPen(QColor(255, 220, 0), 2, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(1, 1, -1, -1));
        painter.restore();
    }
}

LPARAM VelnorClientView::MouseToSkin(LPARAM l) const {
    if (m_scale.Unscaled()) {
        return l;
    }
    const view_scale::Point p = m_scale.ToSkin({XFromLParam(l), YFromLParam(l)});
    return MakeLParam(p.x, p.y);
}

// --- full screen -------------------------------------------------------------------

void VelnorClientView::SetFullScreen(bool on) {
    QWidget* surface = WidgetFromHandle(m_displayWindow);
    if (on == IsFullScreen() || surface == nullptr) {
        return;
    }
    if (on) {
        // A window of its own, owned by the view.
        auto* full = new QWidget(this, Qt::Window);
        full->setWindowTitle(window()->windowTitle());
        full->setStyleSheet("background: black;");
        auto* layout = new QVBoxLayout(full);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(surface);
        m_fullScreenWindow = full;
        m_keyPanelShownBefore = m_keyPanel != nullptr && m_keyPanel->isVisible();
        m_playPanelShownBefore = m_playPanel != nullptr && m_playPanel->isVisible();
        if (m_keyPanelShownBefore) {
            m_keyPanel->hide();
        }
        if (m_playPanelShownBefore) {
            m_playPanel->hide();
        }
        full->showFullScreen();
        surface->show();
        full->activateWindow();
        full->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget* full = m_fullScreenWindow;
    m_fullScreenWindow = nullptr;
    surface->setParent(this);
    ApplyScale();
    surface->show();
    // Possibly inside one of its own events: deleted from the event loop.
    full->hide();
    full->deleteLater();
    if (m_keyPanelShownBefore && m_keyPanel != nullptr) {
        m_keyPanel->show();
    }
    if (m_playPanelShownBefore && m_playPanel != nullptr) {
        m_playPanel->show();
    }
    window()->activateWindow();
    setFocus(Qt::OtherFocusReason);
}

// --- keyboard ------------------------------------------------------------------------

void VelnorClientView::SetFormEditable(bool editable) {
    for (QLineEdit* edit : m_edits) {
        edit->setReadOnly(!editable);
    }
}

void VelnorClientView::FocusAfterLogin() {
    // Typing during live view must not reach the form.
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && isAncestorOf(focus)) {
        m_barFocus = 0;
        setFocus(Qt::OtherFocusReason);
    }
}

bool VelnorClientView::focusNextPrevChild(bool next) {
    std::vector<int> stops;  // edit control ids, then bar button ids
    for (QLineEdit* edit : m_edits) {
        if (edit->isVisible() && edit->isEnabled()) {
            stops.push_back(ControlId(edit));
        }
    }
    for (int k = 0; k < kBarButtonCount; ++k) {
        const ImageButton* b = Button(BarButtonId(k));
        if (b != nullptr && b->enabled == 1 && b->visible == 1) {
            stops.push_back(BarButtonId(k));
        }
    }
    if (stops.empty()) {
        return false;
    }
    int current = hasFocus() ? m_barFocus : 0;
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && focus != this) {
        current = ControlId(focus);
    }
    const auto n = static_cast<int>(stops.size());
    int at = -1;
    for (int i = 0; i < n; ++i) {
        if (stops[i] == current) {
            at = i;
        }
    }
    at = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    const int target = stops[at];
    if (QWidget* edit = GetDlgItem(target); edit != nullptr && target < kBtnConnect) {
        m_barFocus = 0;
        edit->setFocus(Qt::TabFocusReason);
    } else {
        m_barFocus = target;
        setFocus(Qt::TabFocusReason);
    }
    update();
    return true;
}

void VelnorClientView::PressKeyButton(int id, std::uint32_t vk) {
    ReleaseKeyButton();
    const ImageButton* b = Button(id);
    if (b == nullptr || m_skin == nullptr) {
        return;
    }
    m_skin->PressAll(
        QPoint((b->rect.left + b->rect.right) / 2, (b->rect.top + b->rect.bottom) / 2));
    m_heldKey = vk;
    m_heldKeyButton = id;
}

void VelnorClientView::ReleaseKeyButton() {
    const ImageButton* b = Button(m_heldKeyButton);
    m_heldKey = 0;
    m_heldKeyButton = 0;
    if (b != nullptr && m_skin != nullptr) {
        m_skin->ReleaseAll(
            QPoint((b->rect.left + b->rect.right) / 2, (b->rect.top + b->rect.bottom) / 2));
    }
}

bool VelnorClientView::OnKey(QObject* watched, QKeyEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w == nullptr) {
        return false;
    }
    const bool inView = w == this || isAncestorOf(w);
    const bool inFull = m_fullScreenWindow != nullptr &&
                        (w == m_fullScreenWindow || m_fullScreenWindow->isAncestorOf(w));
    if (!inView && !inFull) {
        return false;
    }
    const auto vk = static_cast<std::uint32_t>(
        VirtualKeyFromQt(e->key(), (e->modifiers() & Qt::KeypadModifier) != 0));
    if (vk == 0) {
        return false;
    }
    if (e->type() == QEvent::KeyRelease) {
        if (e->isAutoRepeat() || vk != m_heldKey) {
            return vk == m_heldKey;
        }
        ReleaseKeyButton();
        return true;
    }
    if (e->isAutoRepeat()) {
        return vk == m_heldKey;  // a held button is pressed once
    }
    QWidget* focus = QApplication::focusWidget();
    view_keys::KeyContext context;
    auto isFormField = [&](QWidget* x) {
        return x != nullptr && qobject_cast<QLineEdit*>(x) != nullptr && isAncestorOf(x);
    };
    context.inForm = isFormField(w) || isFormField(focus);
    context.ptzMode = m_ptzMode.load();
    context.fullScreen = IsFullScreen();
    context.barFocus = hasFocus() ? m_barFocus : 0;
    const view_keys::KeyAction action =
        view_keys::DecideKeyDown(context, vk, (e->modifiers() & Qt::ControlModifier) != 0);
    switch (action.kind) {
        case view_keys::KeyActionKind::None:
            return false;
        case view_keys::KeyActionKind::Click:
            PressKeyButton(action.buttonId, vk);
            ReleaseKeyButton();
            return true;
        case view_keys::KeyActionKind::Hold:
            PressKeyButton(action.buttonId, vk);
            return true;
        case view_keys::KeyActionKind::ToggleFullScreen:
            SetFullScreen(!IsFullScreen());
            return true;
        case view_keys::KeyActionKind::LeaveFullScreen:
            SetFullScreen(false);
            return true;
        case view_keys::KeyActionKind::Channel:
            SendRemoteKey(kKeyGroupChannel, static_cast<std::uint8_t>(action.channel));
            return true;
    }
    return false;
}

bool VelnorClientView::ScreenEvent(QObject* watched, QEvent* e) {
    switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return OnKey(watched, static_cast<QKeyEvent*>(e));
        case QEvent::MouseButtonDblClick:
            if (m_displayWindow != kNoWindow && watched == WidgetFromHandle(m_displayWindow) &&
                static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                SetFullScreen(!IsFullScreen());
                return true;
            }
            return false;
        case QEvent::ContextMenu:
            if (m_displayWindow != kNoWindow && watched == WidgetFromHandle(m_displayWindow)) {
                OpenVideoMenu(static_cast<QContextMenuEvent*>(e)->globalPos());
                return true;
            }
            return false;
        case QEvent::Close:
            // Closing the full-screen window only ends full screen.
            if (watched == m_fullScreenWindow) {
                SetFullScreen(false);
                e->ignore();
                return true;
            }
            return false;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            if (watched == this && m_barFocus != 0) {
                update();  // the focus ring shows only while the view has the focus
            }
            return false;
        default:
            return false;
    }
}

void VelnorClientView::MoveWindowFrom(QPoint skinPoint) {
    if (m_skin->Buttons().VisibleAt(skinPoint) != nullptr ||
        ToQRect(FromSkin(SkinRectOf(kSkinVideoRect))).contains(skinPoint)) {
        return;
    }
    if (QWindow* handle = window()->windowHandle()) {
        handle->startSystemMove();  // nothing happens without a window manager
    }
}
