/*
 * Runs the site setup dialog over an in-memory copy of the site file: the constructor loads the
 * list and builds skin-captioned buttons, each routing its id through Command. New, Update and
 * Delete change the copy and the list rows together, so row i shows m_sites[i]; only Save and
 * Select write the file. Select keeps the chosen site and accepts only after a successful save,
 * and the edit dialogs run through runModal.
 */
#include "launcher/site_setup.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "launcher/ip_setup.h"
#include "launcher/launch_rules.h"
#include "launcher/launcher_skin.h"
#include "launcher/magic_list.h"

namespace launcher {
namespace {

constexpr char16_t kSection[] = u"SITE SETUP";

// Captions come from the skin's SITE SETUP section, falling back to the given text.
QString Caption(const char16_t* key, const char16_t* fallback) {
    return SkinProfile(kSection, key, fallback);
}

QString Text(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

CSiteSetup::CSiteSetup(QWidget* parent) : QDialog(parent), m_sites(LoadSiteList(SiteFolder())) {
    // Edit dialogs run through runModal rather than exec directly, so the runner can be replaced.
    runModal = [](QDialog& d) { return d.exec(); };
    setWindowTitle(QStringLiteral("  ") + SkinName(1));
    resize(720, 390);

    auto* group = new QGroupBox(Caption(u"Group", u"SITE SETUP"), this);
    m_list = new CMagicList(group);
    m_list->SetColours(QColor(0, 0, 128), QColor(255, 251, 240), QColor(0, 0, 0),
                       QColor(192, 220, 192));
    const struct {
        const char16_t* key;
        const char16_t* fallback;
        int width;
    } columns[] = {{u"Address", u"Address", 180},
                   {u"Location", u"Location", 120},
                   {u"Port", u"Port#", 70},
                   {u"Type", u"Type", 80},
                   {u"ID", u"ID", 80}};
    QStringList titles;
    for (const auto& c : columns)
        titles << Caption(c.key, c.fallback);
    m_list->setHeaderLabels(titles);
    // Five columns, matching the five table entries and the five texts SetRow writes.
    for (int i = 0; i < 5; ++i)
        m_list->setColumnWidth(i, columns[i].width);

    auto* buttons = new QVBoxLayout;
    const auto add = [&](int id, const char16_t* key, const char16_t* fallback) {
        auto* b = new QPushButton(Caption(key, fallback), group);
        b->setFlat(true);
        // Not auto-default, so no button becomes the default that Return would click.
        b->setAutoDefault(false);
        b->setMinimumWidth(130);
        QObject::connect(b, &QPushButton::clicked, this, [this, id] { Command(id); });
        buttons->addWidget(b);
    };
    add(kNewSite, u"New Site", u"REGISTERING SITE");
    add(kUpdate, u"Update", u"UPDATE");
    add(kDelete, u"Delete", u"DELETE");
    buttons->addStretch(1);
    add(kSave, u"Save", u"SAVE");
    add(kOk, u"Select", u"OK");
    add(kCancel, u"Cancel", u"CANCEL");

    auto* inside = new QHBoxLayout(group);
    inside->addWidget(m_list, 1);
    inside->addLayout(buttons);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(group);

    FillRows();
    m_list->setFocus();
}

// The row must already exist; FillRows and the Update case call this only for rows built from
// m_sites.
void CSiteSetup::SetRow(int row, const SiteRecord& site) {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    item->setText(0, Text(FieldText(site.address)));
    item->setText(1, Text(FieldText(site.location)));
    item->setText(2, QString::number(site.port));
    item->setText(3, site.type != 0 ? QStringLiteral("DDNS") : QStringLiteral("IP"));
    item->setText(4, Text(FieldText(site.userId)));
}

void CSiteSetup::FillRows() {
    m_list->clear();
    for (std::size_t i = 0; i < m_sites.size(); ++i) {
        m_list->addTopLevelItem(new QTreeWidgetItem);
        SetRow(static_cast<int>(i), m_sites[i]);
    }
}

bool CSiteSetup::Save() {
    std::string error;
    if (SaveSiteList(SiteFolder(), m_sites, &error))
        return true;
    // The message names the file and the reason, as SaveSiteList composed it.
    ShowMessage(this, QString::fromStdString(error));
    return false;
}

void CSiteSetup::Command(int id) {
    const int row = m_list->SelectedRow();
    switch (id) {
        case kNewSite: {
            SiteRecord blank;
            // A new record starts with the skin's new-site port; it joins the list only when the
            // edit is accepted and its record stays valid, and FillRows rebuilds every row either
            // way.
            blank.port = NewSitePort(SkinCode());
            CIPSetupDlg edit(blank, this);
            if (runModal(edit) == QDialog::Accepted && edit.record().valid())
                m_sites.push_back(edit.record());
            FillRows();
            break;
        }
        case kUpdate: {
            if (row < 0)
                return;
            SiteRecord copy = m_sites[static_cast<std::size_t>(row)];
            // A stored port of 0 reaches the editor as the skin's new-site port instead.
            if (copy.port == 0)
                copy.port = NewSitePort(SkinCode());
            CIPSetupDlg edit(copy, this);
            if (runModal(edit) == QDialog::Accepted && edit.record().valid()) {
                m_sites[static_cast<std::size_t>(row)] = edit.record();
                SetRow(row, edit.record());
            }
            break;
        }
        case kDelete:
            if (row < 0)
                return;
            // Removes the site and its row together so the indices stay aligned; the file keeps it
            // until Save or Select.
            m_sites.erase(m_sites.begin() + row);
            delete m_list->takeTopLevelItem(row);
            break;
        case kSave:
            Save();
            break;
        case kOk:
            if (row < 0) {
                ShowMessage(this, Caption(u"ErrorMsg", u"One Site Select Please."));
                return;
            }
            // Select saves the whole list first: on a failed save the error is shown and the
            // dialog stays open, with m_chosen already set.
            m_chosen = m_sites[static_cast<std::size_t>(row)];
            if (Save())
                accept();
            break;
        case kCancel:
            reject();
            break;
        default:
            break;
    }
}

void CSiteSetup::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape stay with the focused control: neither ends the dialog.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(e);
}

}  // namespace launcher
