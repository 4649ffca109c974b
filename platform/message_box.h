#pragma once
// Message boxes: every box of the process (the control's, the view's, the
// launcher's) goes through here. With an answerer set, a box is not shown:
// the answerer takes its text and the box counts as clicked away at once.
// Headless runs and tests set one, so no box can wait for a click nobody
// will give.

#include <QString>
#include <functional>

class QWidget;

enum class MessageBoxIcon { None, Information, Warning };

// Shows a modal box with an OK button, or hands the text to the answerer.
void ShowMessageBox(QWidget* parent, const QString& title, const QString& text,
                    MessageBoxIcon icon);

// Null: boxes are shown again.
void SetMessageBoxAnswerer(std::function<void(const QString& text)> answerer);
