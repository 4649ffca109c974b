/*
 * Renders the launcher's default skin as pack entries. Each window is painted as a background on
 * the key colour. AddWindow then stores that background and cuts each button's patch out of it, so
 * RenderButton can draw the four looks over it; every image goes into the pack as PNG bytes.
 * RenderLauncherSkin, the only entry point, then adds rectangle-only entries for text areas and
 * other windows' sizes, the 32x32 icon and the text entry. It returns one preview per window with
 * its buttons at rest.
 */
#include "skins/launcher_skin.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include "skins/skin_art.h"

namespace launcherskin {
namespace {

using skinart::Face;
using skinart::Icon;

// The colour the launcher leaves outside its window's shape.
const QColor kShapeKey(255, 0, 255);
// Size of the main background; PaintMain's layout, with the button panel ending at x 440 and the
// help area reaching x 616, fits inside these 640x400 pixels.
const QSize kMainSize(640, 400);
// The player select window, 372x120; its three buttons end at x 356 and y 100, inside it.
const QSize kPlayerSelectSize(372, 120);
constexpr int kTextsId = 1000;  // the texts entry of the pack (skinmanager.h)

// One button: its skin id, its place in window coordinates, and what it shows. The same rect is
// cut from the background and stored as the entry's rect.
struct ButtonSpec {
    int id;
    QRect rect;
    Face face;
};

// The main window's buttons by skin number (1-7 and 9, as the launcher asks).
std::vector<ButtonSpec> MainButtons() {
    // Two columns of four 190x40 buttons, rows 52 pixels apart: the left column spans x 36-226 and
    // the right 236-426, with rows starting at y 132, 184, 236 and 288. The last row ends at 328,
    // inside the panel PaintMain draws at 24-440 by 124-344. There is no id 8. Button 7 passes
    // true as the third Face argument, so it is primary and shows in the accent colour at rest.
    const int w = 190, h = 40, left = 36, right = 236, top = 132, step = 52;
    return {
        {1, QRect(left, top, w, h), Face(Icon::Sliders, "IP SETUP")},
        {2, QRect(left, top + step, w, h), Face(Icon::Keypad, "REMOTE SETUP")},
        {3, QRect(left, top + 2 * step, w, h), Face(Icon::Grid2, "WEB VIEWER")},
        {4, QRect(left, top + 3 * step, w, h), Face(Icon::Rewind, "WEB BACKUP")},
        {5, QRect(right, top, w, h), Face(Icon::Play, "WEB PLAYER")},
        {6, QRect(right, top + step, w, h), Face(Icon::Search, "WEB SEARCH")},
        {7, QRect(right, top + 2 * step, w, h), Face(Icon::Power, "VELNOR CLIENT", true)},
        {9, QRect(right, top + 3 * step, w, h), Face(Icon::Exit, "EXIT")},
    };
}

// Ids 65-67 belong to the player select window, whose background is entry 64; the buttons sit on
// one row starting at y 56, below the caption and label.
std::vector<ButtonSpec> PlayerSelectButtons() {
    return {
        {65, QRect(16, 56, 150, 44), Face(Icon::FastForward, "HIGH")},
        {66, QRect(176, 56, 110, 44), Face(Icon::Play, "LOW")},
        {67, QRect(296, 56, 60, 44), Face(Icon::Close)},
    };
}

// Rectangles the launcher draws into: help box, ID, address and version text.
const QRect kHelpBox(444, 160, 172, 96);
// The user ID and address lines lie inside the well PaintMain draws at y 60-116; the version line
// shares the footer row at y 356.
const QRect kUserIdText(52, 66, 340, 20);
const QRect kAddressText(52, 90, 340, 20);
const QRect kVersionText(52, 356, 200, 20);

// Serializes through an in-memory QBuffer; the returned std::string holds the raw PNG bytes, zero
// bytes included, since the conversion carries the byte count.
std::string EncodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Pack rects give the edge past the last pixel: QRect(36, 132, 190, 40) becomes {36, 132, 226,
// 172}. QRect::right() would give 225, one short, so width and height are added to left and top
// instead.
pixmart::PackRect ToPackRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// A window on the key colour: a rounded panel, the key left outside it.
QImage ShapedPanel(QSize size, int radius) {
    // RGB32 has no alpha, so the window's shape exists only in which pixels keep the key colour.
    QImage img(size, QImage::Format_RGB32);
    img.fill(kShapeKey);
    QPainter p(&img);
    // No antialiasing on the outline: a blended edge pixel would be neither
    // key nor window.
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), radius, radius);
    // Clipping to the rounded rect confines the gradient to the window; the corners outside the
    // path keep the key colour.
    p.setClipPath(path);
    skinart::FillWindow(p, QRect(QPoint(0, 0), size));
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);
    return img;
}

QImage PaintMain() {
    // Layout: a title row with a power glyph at the right, and a well across y 60-116 behind the
    // ID and address texts. The button panel is at the left, with a divider at x 440 and the help
    // caption to its right, above the help box. The footer line is right-aligned on the version
    // row.
    QImage img = ShapedPanel(kMainSize, 28);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(skinart::theme::kText);
    p.setFont(skinart::UiFont(26, true, 104));
    p.drawText(QRect(36, 18, 400, 36), Qt::AlignLeft | Qt::AlignVCenter, "Q_Tavon");
    skinart::DrawIcon(p, Icon::Power, QRectF(590, 24, 24, 24), skinart::theme::kAccent);
    skinart::DrawWell(p, QRect(36, 60, 580, 56), 6);
    skinart::DrawPanel(p, QRect(24, 124, 416, 220), 10);
    skinart::DrawCaption(p, 460, 140, "HELP");
    skinart::DrawVerticalDivider(p, 440, 140, 330);
    p.setPen(skinart::theme::kCaption);
    p.setFont(skinart::UiFont(11));
    p.drawText(QRect(400, 356, 216, 20), Qt::AlignRight | Qt::AlignVCenter, "recorder launcher");
    return img;
}

QImage PaintPlayerSelect() {
    QImage img = ShapedPanel(kPlayerSelectSize, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The caption and the one-line label sit above the button row at y 56.
    skinart::DrawCaption(p, 18, 22, "PLAYER SELECT");
    skinart::DrawLabel(p, QRect(18, 30, 340, 20), "Display performance of the player");
    return img;
}

QImage PaintIcon() {
    // The 32x32 icon stored as entry 48: an accent rounded square inset 2 pixels, with a play
    // triangle in its middle 16 pixels.
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(skinart::theme::kWindow);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(skinart::theme::kAccent);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 7, 7);
    skinart::DrawIcon(p, Icon::Play, QRectF(8, 8, 16, 16), skinart::theme::kText);
    return img;
}

// Help texts 1-7 (buttons), 0 title, 48-50 About; names 1-7 (window titles);
// colours of the drawn texts; the captions of the site list and IP setup.
std::string Texts(const std::string& code) {
    // An INI-style block. "\\n" in the C++ source leaves a backslash and an n in the text, not a
    // line break, so each help text stays on one key line with its breaks written out. Help keys
    // 1-7 match the main button ids, and colour keys 10-13 match the rect-only entries 10-13;
    // colours are hex RRGGBB without a prefix. skinCode is spliced in as given.
    return "[SKIN]\nCode=" + code +
           "\n"
           "[HELP]\n"
           "0=Q_Tavon\n"
           "1=IP SETUP\\nAdd, edit and delete\\nthe recorder sites\n"
           "2=REMOTE SETUP\\nSet up the recorder\\nof the current site\n"
           "3=WEB VIEWER\\nThe web viewer\n"
           "4=WEB BACKUP\\nCopy recordings\\nof the current site\n"
           "5=WEB PLAYER\\nPlay copied recordings\n"
           "6=WEB SEARCH\\nSearch the recordings\n"
           "7=VELNOR CLIENT\\nLive view of\\nthe current site\n"
           "48=About Q_Tavon...\n"
           "49=Q_Tavon recorder launcher\n"
           "50=Opens the client and tools for your recorders.\n"
           "[NAME]\n"
           "1=SITE SETUP\n2=REMOTE SETUP\n3=WEB VIEWER\n4=WEB BACKUP\n5=WEB PLAYER\n"
           "6=WEB SEARCH\n7=VELNOR CLIENT\n"
           "[COLOR]\n"
           "10=FFF1B8\n11=E8EBF0\n12=E8EBF0\n13=7D8696\n"
           "[SITE SETUP]\n"
           "Group=SITE SETUP\nNew Site=REGISTERING SITE\nUpdate=UPDATE\nDelete=DELETE\n"
           "Save=SAVE\nSelect=OK\nCancel=CANCEL\nErrorMsg=One Site Select Please.\n"
           "Address=Address\nLocation=Location\nPort=Port#\nType=Type\nID=ID\n"
           "[SETUP CONNECTION]\n"
           "Group=IP SETUP\nSubGroup=CONNECTION\nLogin=LOGIN\nManual=MANUAL\nDDNS=DDNS\n"
           "DDNS ID=MEMBER ID\nDDNS Name=NAME\nDDNS Test=GET ADDRESS & PORT\n"
           "Address=ADDRESS\nLocation=LOCATION\nPort=PORT\nUserID=USER ID\nPassward=PASSWORD\n"
           "OK=OK\nCancel=CANCEL\nErrMsg3=ADDRESS EMPTY\nErrMsg4=INVALID PORT\n"
           "ErrMsg5=USER ID EMPTY\n";
}

// Adds a window's background and buttons; returns it with the buttons at rest.
QImage AddWindow(std::vector<pixmart::PackEntryData>& out, int id, const QImage& bg,
                 const std::vector<ButtonSpec>& buttons) {
    // The background goes first, with its own size as its rect and its PNG in the first of the
    // four blob slots; the other slots stay empty.
    out.push_back(
        {id, pixmart::PackKind::Background, ToPackRect(bg.rect()), {EncodePng(bg), {}, {}, {}}});
    // The preview is a separate copy, so painting rest looks onto it leaves bg intact for the
    // button cuts below.
    QImage preview = bg.copy();
    QPainter p(&preview);
    for (const ButtonSpec& b : buttons) {
        // Each button's base is the patch of unpainted background under its rect, so its looks
        // blend with whatever the window drew there.
        const auto looks = skinart::RenderButton(bg.copy(b.rect), b.face);
        pixmart::PackEntryData e{b.id, pixmart::PackKind::Button, ToPackRect(b.rect), {}};
        // Blob i holds look i in Look order: normal, hover, pressed, disabled.
        for (int i = 0; i < 4; ++i)
            e.blobs[i] = EncodePng(looks[i]);
        out.push_back(std::move(e));
        p.drawImage(b.rect.topLeft(), looks[skinart::kNormal]);
    }
    return preview;
}

}  // namespace

// Entries come out in this order: window 0 with buttons 1-7 and 9, window 64 with buttons 65-67,
// rect-only ids 10-13 and 32-36, the icon 48, then the texts 1000.
RenderedSkin RenderLauncherSkin(const std::string& skinCode) {
    RenderedSkin skin;
    auto& out = skin.entries;
    skin.previews.emplace_back("launcher-main", AddWindow(out, 0, PaintMain(), MainButtons()));
    skin.previews.emplace_back("launcher-player-select",
                               AddWindow(out, 64, PaintPlayerSelect(), PlayerSelectButtons()));
    // Rect-only entries carry a place but no image: 10-13 are the areas the launcher draws text
    // into, and 32-36 only fix the sizes of other windows.
    const std::pair<int, QRect> rects[] = {
        {10, kHelpBox},
        {11, kUserIdText},
        {12, kAddressText},
        {13, kVersionText},
        {32, QRect(0, 0, 640, 480)},   // remote setup window
        {34, QRect(0, 0, 880, 660)},   // backup window
        {35, QRect(0, 0, 880, 660)},   // player window
        {36, QRect(0, 0, 1024, 768)},  // client window
    };
    for (const auto& [id, rect] : rects)
        out.push_back({id, pixmart::PackKind::RectOnly, ToPackRect(rect), {}});
    out.push_back(
        {48, pixmart::PackKind::Background, {0, 0, 32, 32}, {EncodePng(PaintIcon()), {}, {}, {}}});
    // The texts entry has an empty rect; the text travels in the first blob, where a background's
    // PNG would go.
    out.push_back({kTextsId, pixmart::PackKind::Background, {}, {Texts(skinCode), {}, {}, {}}});
    return skin;
}

}  // namespace launcherskin
