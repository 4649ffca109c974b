// The menu of a right-click on the video: full screen and the display toggle.
// Which items it has and how they stand is video_menu's decision; this only
// builds the menu and carries out the choice.

#include <QAction>
#include <QMenu>

#include "client/config_files.h"
#include "client/velnor_client_view.h"

void VelnorClientView::OpenVideoMenu(QPoint globalPos) {
    if (m_videoMenu != nullptr) {
        m_videoMenu->close();
    }
    video_menu::Context context;
    context.fullScreen = IsFullScreen();
    context.displayOn = m_displayEnabled.load();
    context.loggedIn = LoggedIn();
    const ImageButton* displayKey =
        m_keyPanel != nullptr ? m_keyPanel->Key(MainKeyPanel::kDisplay) : nullptr;
    context.displayKeyEnabled = displayKey == nullptr || displayKey->enabled == 1;

    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const video_menu::Item& item : video_menu::Items(context)) {
        QString text =
            QString::fromStdU16String(config_files::Translate(m_langFile, u"MENU", item.text));
        if (!item.shortcut.empty()) {
            // The menu shows what follows a tab as the item's shortcut; the
            // key itself is the view's (view_keys).
            text += u'\t' + QString::fromLatin1(item.shortcut.data(),
                                                static_cast<qsizetype>(item.shortcut.size()));
        }
        QAction* action = menu->addAction(text);
        action->setEnabled(item.enabled);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        const video_menu::Action choice = item.action;
        QObject::connect(action, &QAction::triggered, this,
                         [this, choice] { OnVideoMenu(choice); });
    }
    m_videoMenu = menu;
    menu->popup(globalPos);
}

void VelnorClientView::OnVideoMenu(video_menu::Action action) {
    switch (action) {
        case video_menu::Action::FullScreen:
            SetFullScreen(!IsFullScreen());
            return;
        case video_menu::Action::ToggleDisplay:
            ToggleDisplay();
            // The DISPLAY key shows the display turned off, as after its own click.
            if (m_keyPanel != nullptr) {
                m_keyPanel->Key(MainKeyPanel::kDisplay)->SetChecked(!m_displayEnabled.load());
            }
            return;
    }
}
