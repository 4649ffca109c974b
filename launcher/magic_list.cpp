/*
 * Paints the site list's flat header and sets the list up. Qt's own header paint calls
 * paintSection for each section, and paintEvent then adds the face past the last section and the
 * bottom shadow. The list installs this header, keeps every row 20 pixels high, allows one
 * selected row at a time and takes its colours through SetColours, which writes them into its
 * palette.
 */
#include "launcher/magic_list.h"

#include <QPainter>

namespace launcher {

CFlatHeaderCtrl::CFlatHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextElideMode(Qt::ElideRight);
}

void CFlatHeaderCtrl::paintEvent(QPaintEvent* e) {
    QHeaderView::paintEvent(e);
    QPainter p(viewport());
    // end is the right edge of the section with the highest logical index, in viewport
    // coordinates; with no sections it is 0, so the fill covers the whole header and the shadow
    // has no length.
    const int end =
        count() > 0 ? sectionViewportPosition(count() - 1) + sectionSize(count() - 1) : 0;
    // Beyond the last section the header is the same flat face.
    p.fillRect(QRect(end, 0, viewport()->width() - end, viewport()->height()), faceColour);
    // The shadow along the bottom, to the end of the last section.
    p.setPen(shadowColour);
    // The shadow runs along the viewport's last pixel row.
    p.drawLine(0, viewport()->height() - 1, end, viewport()->height() - 1);
}

void CFlatHeaderCtrl::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const {
    // The painter is shared by every section, so pen and font changes are undone before the next
    // section is drawn.
    p->save();
    p->fillRect(rect, faceColour);
    const QString title = model()->headerData(logicalIndex, orientation()).toString();
    p->setPen(textColour);
    // The title is inset 6 pixels on each side and elided to that inset width, so a cut title ends
    // in "..." inside the padding.
    const QRect textRect = rect.adjusted(6, 0, -6, 0);
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(title, Qt::ElideRight, textRect.width()));
    // The comparison uses the visual index, so the section shown rightmost gets no divider. Each
    // divider is a dark line one pixel left of the section's edge and a light line on the edge,
    // both inset 2 pixels from top and bottom.
    if (visualIndex(logicalIndex) < count() - 1) {  // dividers between sections only
        p->setPen(shadowColour);
        p->drawLine(rect.right() - 1, rect.top() + 2, rect.right() - 1, rect.bottom() - 2);
        p->setPen(highlightColour);
        p->drawLine(rect.right(), rect.top() + 2, rect.right(), rect.bottom() - 2);
    }
    p->restore();
}

CMagicList::CMagicList(QWidget* parent) : QTreeWidget(parent), m_header(new CFlatHeaderCtrl(this)) {
    setHeader(m_header);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideRight);
    setAllColumnsShowFocus(true);
    // The style sheet fixes each row at 20 pixels; with uniform row heights the view can size
    // every row from the first one.
    setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
}

void CMagicList::SetColours(QColor text, QColor background, QColor selectedText,
                            QColor selectedBackground) {
    QPalette pal = palette();
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Base, background);
    // AlternateBase gets the same colour, so alternating rows cannot differ.
    pal.setColor(QPalette::AlternateBase, background);
    pal.setColor(QPalette::Highlight, selectedBackground);
    pal.setColor(QPalette::HighlightedText, selectedText);
    // The selection keeps its colours when the list loses the focus.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, selectedBackground);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, selectedText);
    setPalette(pal);
}

int CMagicList::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // Single selection leaves at most one selected item; its index among the top-level items is
    // the row, and -1 means nothing is selected.
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

}  // namespace launcher
