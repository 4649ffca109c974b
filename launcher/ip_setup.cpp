/*
 * Builds the site editor at fixed positions. Its captions come from the skin profile's SETUP
 * CONNECTION section, each with a built-in fallback, and its fields are filled from the given
 * site. The port field accepts digits only and is clamped to the maximum as it is typed. OnOk
 * builds a fresh record from the fields and runs CheckSite; only on success does it store the
 * record and accept. Cancel rejects, and record() then still holds the original site.
 */
#include "launcher/ip_setup.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "launcher/launch_rules.h"
#include "launcher/launcher_skin.h"

namespace launcher {
namespace {

constexpr char16_t kSection[] = u"SETUP CONNECTION";

QString Caption(const char16_t* key, const char16_t* fallback) {
    return SkinProfile(kSection, key, fallback);
}

QString Text(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

CIPSetupDlg::CIPSetupDlg(const SiteRecord& site, QWidget* parent)
    : QDialog(parent), m_record(site) {
    setWindowTitle(QStringLiteral("  ") + SkinName(1));
    setFixedSize(426, 340);
    auto* group = new QGroupBox(Caption(u"Group", u"IP SETUP"), this);
    group->setGeometry(10, 8, 400, 290);
    auto* connection = new QGroupBox(Caption(u"SubGroup", u"CONNECTION"), this);
    connection->setGeometry(20, 28, 380, 120);
    auto* login = new QGroupBox(Caption(u"Login", u"LOGIN"), this);
    login->setGeometry(20, 158, 380, 90);

    // Each row is a label at x 50 and an edit at x 160, both 20 pixels high; limit caps how many
    // characters can be typed.
    const auto row = [this](int y, const QString& label, int limit) {
        auto* l = new QLabel(label, this);
        l->setGeometry(50, y, 100, 20);
        auto* edit = new QLineEdit(this);
        edit->setGeometry(160, y, 220, 20);
        edit->setMaxLength(limit);
        return edit;
    };
    m_address = row(50, Caption(u"Address", u"ADDRESS"), 60);
    m_port = row(80, Caption(u"Port", u"PORT"), 5);
    m_location = row(110, Caption(u"Location", u"LOCATION"), 60);
    m_userId = row(185, Caption(u"UserID", u"USER ID"), 8);
    m_password = row(215, Caption(u"Passward", u"PASSWORD"), 10);
    // Digits only, so ClampTypedPort always sees a number; with at most five characters, the value
    // stays below 100000.
    m_port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
    m_password->setEchoMode(QLineEdit::Password);

    m_ok = new QPushButton(Caption(u"OK", u"OK"), this);
    m_ok->setGeometry(50, 260, 150, 25);
    auto* cancel = new QPushButton(Caption(u"Cancel", u"CANCEL"), this);
    cancel->setGeometry(210, 260, 150, 25);
    // No button is the default, so Enter cannot press OK; keyPressEvent also stops Enter and
    // Escape.
    for (QPushButton* b : {m_ok, cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    QObject::connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A port typed above the limit becomes the limit at once.
    QObject::connect(m_port, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString clamped = Text(ClampTypedPort(text.toStdU16String()));
        if (clamped != text)
            m_port->setText(clamped);
    });

    m_address->setText(Text(FieldText(site.address)));
    // A site port of 0 shows as 0, which OK then rejects as an invalid port.
    m_port->setText(QString::number(site.port));
    m_location->setText(Text(FieldText(site.location)));
    m_userId->setText(Text(FieldText(site.userId)));
    m_password->setText(Text(FieldText(site.password)));
}

void CIPSetupDlg::OnOk() {
    SiteRecord r;  // manual address, no DDNS data, whatever the site held
    SetFieldText(r.address, m_address->text().toStdU16String());
    // toInt gives 0 for an empty field, which CheckSite reports as an invalid port.
    r.port = m_port->text().toInt();
    // Location keeps at most 29 characters, although the field accepts 60.
    SetFieldText(r.location, m_location->text().left(29).toStdU16String());  // as it always kept
    SetFieldText(r.userId, m_userId->text().toStdU16String());
    SetFieldText(r.password, m_password->text().toStdU16String());
    // Checks run in the order address, port, user ID, so only the first fault is shown and the
    // dialog stays open for correction.
    switch (CheckSite(FieldText(r.address), r.port, FieldText(r.userId))) {
        case SiteCheck::AddressEmpty:
            ShowMessage(this, Caption(u"ErrMsg3", u"ADDRESS EMPTY"));
            return;
        case SiteCheck::InvalidPort:
            ShowMessage(this, Caption(u"ErrMsg4", u"INVALID PORT"));
            return;
        case SiteCheck::UserIdEmpty:
            ShowMessage(this, Caption(u"ErrMsg5", u"USER ID EMPTY"));
            return;
        case SiteCheck::Ok:
            break;
    }
    // m_record changes only here, so after Cancel or a failed OK, record() still returns the site
    // that was passed in.
    m_record = r;
    accept();
}

void CIPSetupDlg::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape neither press OK nor close the dialog.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(e);
}

}  // namespace launcher
