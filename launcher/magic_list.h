#pragma once
// CMagicList and CFlatHeaderCtrl: the site list's report view, drawn with Qt.
// The flat header paints its sections in one colour with etched dividers and
// a shadow along its bottom, titles cut with an ellipsis; a double click on a
// divider sizes the column to its contents. The list draws its rows in the
// colours it is given, 20 pixels high, cells cut with an ellipsis.

#include <QColor>
#include <QHeaderView>
#include <QTreeWidget>

namespace launcher {

class CFlatHeaderCtrl : public QHeaderView {
public:
    explicit CFlatHeaderCtrl(QWidget* parent);

    QColor faceColour{214, 223, 247};
    QColor textColour{0, 0, 0};
    QColor shadowColour{128, 128, 128};
    QColor highlightColour{255, 255, 255};

protected:
    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* e) override;
};

class CMagicList : public QTreeWidget {
public:
    explicit CMagicList(QWidget* parent);

    void SetColours(QColor text, QColor background, QColor selectedText, QColor selectedBackground);
    CFlatHeaderCtrl* flatHeader() const { return m_header; }
    // The first selected row, -1 for none.
    int SelectedRow() const;

private:
    CFlatHeaderCtrl* m_header;
};

}  // namespace launcher
