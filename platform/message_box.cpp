/*
 * Shows a modal OK box, unless an answerer is set, in which case the box's text goes to the
 * answerer and nothing is shown. The answerer sits in a process-wide slot behind a mutex, so any
 * thread can set it or clear it.
 */
#include "platform/message_box.h"

#include <QMessageBox>
#include <mutex>

namespace {

struct Answerer {
    std::mutex lock;
    std::function<void(const QString&)> answer;
};

// Built on first use, so no box, from any thread, can see the slot before it exists.
Answerer& TheAnswerer() {
    static Answerer answerer;
    return answerer;
}

QMessageBox::Icon IconOf(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Information:
            return QMessageBox::Information;
        case MessageBoxIcon::Warning:
            return QMessageBox::Warning;
        case MessageBoxIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void ShowMessageBox(QWidget* parent, const QString& title, const QString& text,
                    MessageBoxIcon icon) {
    // Copied under the lock and called after it is released. A call that runs long, or that sets
    // another answerer, then holds no lock, and a replacement made meanwhile does not affect this
    // call.
    std::function<void(const QString&)> answer;
    {
        std::lock_guard<std::mutex> guard(TheAnswerer().lock);
        answer = TheAnswerer().answer;
    }
    if (answer) {
        answer(text);
        return;
    }
    QMessageBox box(IconOf(icon), title, text, QMessageBox::Ok, parent);
    box.exec();
}

void SetMessageBoxAnswerer(std::function<void(const QString& text)> answerer) {
    std::lock_guard<std::mutex> guard(TheAnswerer().lock);
    TheAnswerer().answer = std::move(answerer);
}
