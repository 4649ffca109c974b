#pragma once
// CSubPlayerSelect: the small skinned dialog before the player opens. Ends
// with 1 (high performance), 2 (low) or -1 (exit).

#include <QDialog>

#include <memory>

class QImage;

namespace launcher {

class CBmpButton;

class CSubPlayerSelect : public QDialog {
public:
    explicit CSubPlayerSelect(QWidget* parent);
    ~CSubPlayerSelect() override;

    CBmpButton* button(int id) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<QImage> m_background;
};

}  // namespace launcher
