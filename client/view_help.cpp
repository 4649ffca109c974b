// What the view tells a person beyond the status lines: the tooltips of its
// bar and of the panels' keys, the host window's title, and the notice on a
// picture that stands still: the display toggle's, or the watchdog's.

#include <QCoreApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

#include "client/button_help.h"
#include "client/config_files.h"
#include "client/velnor_client_view.h"
#include "client/view_keys.h"

// --- tooltips ----------------------------------------------------------------------

std::u16string VelnorClientView::ButtonToolTip(UINT id) {
    const std::u16string_view help = button_help::HelpText(static_cast<int>(id), RecorderKind());
    if (help.empty()) {
        return {};
    }
    const view_keys::Shortcut* shortcut = view_keys::ShortcutOf(static_cast<int>(id));
    return button_help::ToolTip(config_files::Translate(m_langFile, u"TOOLTIP", help),
                                shortcut != nullptr ? shortcut->label : "");
}

bool VelnorClientView::ShowBarToolTip(QObject* watched, QEvent* e) {
    if (watched != this || e->type() != QEvent::ToolTip || m_skin == nullptr) {
        return false;
    }
    const auto* help = static_cast<QHelpEvent*>(e);
    // Buttons live in the skin's design coordinates; the window may show it scaled.
    const LPARAM skinPoint = MouseToSkin(MakeLParam(help->pos().x(), help->pos().y()));
    const ImageButton* b =
        m_skin->Buttons().VisibleAt(QPoint(XFromLParam(skinPoint), YFromLParam(skinPoint)));
    const std::u16string text = b != nullptr ? ButtonToolTip(b->id) : std::u16string();
    if (text.empty()) {
        QToolTip::hideText();
        return true;
    }
    // Gone once the pointer leaves the button.
    const view_scale::Rect r = m_scale.ToWindow(
        view_scale::Rect{b->rect.left, b->rect.top, b->rect.right, b->rect.bottom});
    QToolTip::showText(help->globalPos(), QString::fromStdU16String(text), this,
                       QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    return true;
}

bool VelnorClientView::ShowButtonHelp(int id) {
    const ImageButton* b = Button(id);
    if (b == nullptr || b->visible != 1) {
        return false;
    }
    const view_scale::Point centre = m_scale.ToWindow(
        view_scale::Point{(b->rect.left + b->rect.right) / 2, (b->rect.top + b->rect.bottom) / 2});
    const QPoint at(centre.x, centre.y);
    // The pointer comes to rest there: the button lights up, then its help shows.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &move);
    QHelpEvent help(QEvent::ToolTip, at, mapToGlobal(at));
    QCoreApplication::sendEvent(this, &help);
    return QToolTip::isVisible();
}

// --- the host window's title ----------------------------------------------------------

void VelnorClientView::SetTitleObserver(std::function<void(const std::u16string&)> observer) {
    m_titleObserver = std::move(observer);
    ShowTitle(m_titleState);
}

void VelnorClientView::ShowTitle(status_texts::TitleState state) {
    m_titleState = state;
    if (!m_titleObserver) {
        return;
    }
    m_titleObserver(status_texts::WindowTitle(
        EditText(IDC_ADDRESS), EditText(IDC_PORT), state, [this](std::u16string_view word) {
            return config_files::Translate(m_langFile, u"TITLE", word);
        }));
}

// --- the display toggle ---------------------------------------------------------------

void VelnorClientView::ToggleDisplay() {
    SetDisplayEnabled(!m_displayEnabled.load());
}

void VelnorClientView::SetDisplayEnabled(bool enabled) {
    m_displayEnabled = enabled;
    // The picture stops where it is: say so on it, or it looks like a hang.
    ShowPictureNotice();
}

void VelnorClientView::ShowPictureNotice() {
    const std::u16string_view key = status_texts::PictureNotice(!m_displayEnabled, m_frozenShown);
    const std::u16string notice = key.empty() ? std::u16string() : Lookup(key);
    m_displaySink->SetNotice(notice.c_str());
}
