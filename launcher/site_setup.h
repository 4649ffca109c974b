#pragma once
// CSiteSetup: the site list behind IP SETUP. Shows every site of the site
// file, adds, edits and deletes sites through the IP setup dialog, writes the
// file on SAVE, and on OK hands back the selected site.

#include <QDialog>

#include <functional>
#include <vector>

#include "launcher/site_registry.h"

class QPushButton;

namespace launcher {

class CMagicList;

class CSiteSetup : public QDialog {
public:
    enum ButtonId {
        kNewSite = 1051,
        kUpdate = 1052,
        kDelete = 1053,
        kOk = 1054,
        kCancel = 1055,
        kSave = 1056
    };

    // Reads the site file.
    explicit CSiteSetup(QWidget* parent);

    // Runs the IP setup dialog; tests replace it.
    std::function<int(QDialog&)> runModal;

    void Command(int id);
    const SiteRecord& chosenSite() const { return m_chosen; }
    const std::vector<SiteRecord>& sites() const { return m_sites; }
    CMagicList* list() const { return m_list; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FillRows();
    void SetRow(int row, const SiteRecord& site);
    bool Save();

    CMagicList* m_list;
    std::vector<SiteRecord> m_sites;  // in the order of the rows
    SiteRecord m_chosen;
};

}  // namespace launcher
