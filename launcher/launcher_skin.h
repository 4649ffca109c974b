#pragma once
// The launcher skin (outside/skinmanager) in Qt's terms, and the few things
// every launcher window does with it.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>

#include <cstdint>

class QPainter;
class QWidget;

namespace launcher {

QRect SkinRect(int id);  // empty when the skin has none
QColor SkinTextColour(int id);
QString SkinHelp(int id);  // help strings (up to 1000 units)
QString SkinName(int id);  // window names (up to 92 units)
QString SkinProfile(const char16_t* section, const char16_t* key, const char16_t* fallback);
QIcon SkinIcon();  // the icon of every launcher window
std::uint32_t SkinCode();

// The window shape of a picture drawn on the key colour; empty when the
// picture is null (the window then keeps its rectangle).
QRegion RegionFromPicture(const QImage& picture);

// Draws the top-left part of a picture, unscaled, into a rectangle of its
// size; a missing picture draws nothing.
void DrawPictureInto(QPainter& p, const QImage* picture, const QRect& rect);

// The launcher's message boxes (OK only), through platform/message_box.h.
void ShowMessage(QWidget* owner, const QString& text);

}  // namespace launcher
