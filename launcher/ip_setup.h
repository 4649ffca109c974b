#pragma once
// CIPSetupDlg: the modal editor of one site (address, port, location, user
// ID, password), manual addresses only. OK checks the site and keeps the
// dialog open with a message on the first fault.

#include <QDialog>

#include "launcher/site_registry.h"

class QLineEdit;
class QPushButton;

namespace launcher {

class CIPSetupDlg : public QDialog {
public:
    CIPSetupDlg(const SiteRecord& site, QWidget* parent);

    // The edited site; after OK it holds the checked values.
    const SiteRecord& record() const { return m_record; }

    QLineEdit* addressEdit() const { return m_address; }
    QLineEdit* portEdit() const { return m_port; }
    QLineEdit* locationEdit() const { return m_location; }
    QLineEdit* userIdEdit() const { return m_userId; }
    QLineEdit* passwordEdit() const { return m_password; }
    QPushButton* okButton() const { return m_ok; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnOk();

    SiteRecord m_record;
    QLineEdit* m_address;
    QLineEdit* m_port;
    QLineEdit* m_location;
    QLineEdit* m_userId;
    QLineEdit* m_password;
    QPushButton* m_ok;
};

}  // namespace launcher
