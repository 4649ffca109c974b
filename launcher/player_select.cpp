/*
 * Builds the player select dialog from skin resources: the background picture fixes the dialog's
 * size and, through its shape, its mask. Each entry of the button table becomes a bitmap button at
 * its skin rectangle whose click ends the dialog with that entry's result. Return, Enter, Escape
 * and Space that reach the dialog are dropped, so none of them ends it.
 */
#include "launcher/player_select.h"

#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include "launcher/bmp_button.h"
#include "launcher/launcher_skin.h"
#include "outside/skinmanager/skinmanager.h"

namespace launcher {
namespace {

// One button: its command id, its caption, the skin index that gives both its bitmaps and its
// rectangle, and the value done() ends the dialog with.
struct ButtonSpec {
    int id;
    const char* text;
    int skin;
    int result;
};
constexpr ButtonSpec kButtons[] = {
    {1, "HIGH PERFORMANCE", 65, 1},
    {2, "LOW PERFORMANCE", 66, 2},
    {2010, "EXIT", 67, -1},
};

}  // namespace

CSubPlayerSelect::CSubPlayerSelect(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_background(SMAPI_GetResourceBitmapHandle(64)) {
    setWindowTitle(QStringLiteral("PLAYER SELECT"));
    if (m_background) {
        setFixedSize(m_background->size());
        const QRegion shape = RegionFromPicture(*m_background);
        if (!shape.isEmpty())
            setMask(shape);
    }
    for (const ButtonSpec& button : kButtons) {
        auto* b = new CBmpButton(button.id, this);
        b->setText(QString::fromLatin1(button.text));
        const QImage *normal = nullptr, *hover = nullptr, *pressed = nullptr, *fourth = nullptr;
        SMAPI_GetResourceBitmapHandles(button.skin, &normal, &hover, &pressed, &fourth);
        // The handles arrive as normal, hover, pressed, fourth, but SetBitmaps takes pressed
        // before hover.
        b->SetBitmaps(normal, pressed, hover, fourth);
        // An empty rectangle leaves the button invisible and unclickable.
        b->setGeometry(SkinRect(button.skin));
        b->setVisible(!SkinRect(button.skin).isEmpty());
        const int result = button.result;
        // The result is captured by value, so each button ends the dialog with its own table
        // entry; EXIT gives -1.
        QObject::connect(b, &QAbstractButton::clicked, this, [this, result] { done(result); });
    }
}

CSubPlayerSelect::~CSubPlayerSelect() = default;

CBmpButton* CSubPlayerSelect::button(int id) const {
    for (auto* b : findChildren<CBmpButton*>())
        if (b->id() == id)
            return b;
    return nullptr;
}

void CSubPlayerSelect::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Draws the same resource 64 that sized the dialog, into its skin rectangle.
    DrawPictureInto(p, m_background.get(), SkinRect(64));
}

void CSubPlayerSelect::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape ||
        e->key() == Qt::Key_Space)
        return;
    QDialog::keyPressEvent(e);
}

}  // namespace launcher
