#include "panels/tooltip_list_box.h"

#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "panels/status_list_rules.h"

namespace {

// A line shows its tooltip when its text is wider than its row less this
// (the row's own inner margin).
constexpr int kRowSlack = 3;

// Draws each line cut at a word's end when it is too long for the list, and
// keeps rows to the list's width, so nothing runs out of sight.
class LineDelegate : public QStyledItemDelegate {
public:
    LineDelegate(const CToolTipListBox* box, QObject* parent)
        : QStyledItemDelegate(parent), m_box(box) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        hint.setWidth(std::min(hint.width(), m_box->List()->viewport()->width()));
        return hint;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QFontMetrics& metrics = option->fontMetrics;
        option->text = QString::fromStdU16String(status_list::FitLine(
            option->text.toStdU16String(), m_box->LineRoom(), [&](std::u16string_view t) {
                return metrics.horizontalAdvance(
                    QString::fromUtf16(t.data(), static_cast<qsizetype>(t.size())));
            }));
    }

private:
    const CToolTipListBox* m_box;
};

}  // namespace

CToolTipListBox::CToolTipListBox(QWidget* parent) : ListBox(parent), m_tooltip(new QLabel(this)) {
    // The tooltip window: always on top, never activated, transparent to the
    // mouse (the list under it keeps getting the moves), text taken as it is,
    // no width limit and no margins, in the list's font.
    m_tooltip->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_tooltip->setAttribute(Qt::WA_ShowWithoutActivating);
    m_tooltip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tooltip->setTextFormat(Qt::PlainText);
    // A line wider than the screen wraps (PlaceTip decides the width).
    m_tooltip->setWordWrap(true);
    m_tooltip->setMaximumWidth(32767);
    m_tooltip->setContentsMargins(0, 0, 0, 0);
    m_tooltip->setMargin(0);
    m_tooltip->setAutoFillBackground(true);
    m_tooltip->setFont(List()->font());
    m_tooltip->hide();

    List()->setItemDelegate(new LineDelegate(this, List()));
    List()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List()->setTextElideMode(Qt::ElideNone);

    // The lines live in the list's viewport: its moves are ours.
    List()->viewport()->setMouseTracking(true);
    List()->viewport()->installEventFilter(this);
}

CToolTipListBox::~CToolTipListBox() = default;

QString CToolTipListBox::ToolTipText() const {
    return m_tooltip->text();
}

bool CToolTipListBox::ToolTipShown() const {
    return m_tooltip->isVisible();
}

int CToolTipListBox::LineRoom() const {
    // What the list's item drawing leaves for the text: the row's width less
    // the style's text margin on both sides, and never more than our own slack.
    const QListWidget* list = List();
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return list->viewport()->width() - std::max(2 * margin, kRowSlack);
}

bool CToolTipListBox::eventFilter(QObject* watched, QEvent* e) {
    if (watched == List()->viewport() && e->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint p = List()->viewport()->mapTo(this, me->position().toPoint());
        WindowProc(WM_MOUSEMOVE, (me->buttons() & Qt::LeftButton) ? WPARAM{MK_LBUTTON} : WPARAM{0},
                   MakeLParam(p.x(), p.y()));
    }
    return ListBox::eventFilter(watched, e);
}

LRESULT CToolTipListBox::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_MOUSEMOVE:
            OnMouseMove(QPoint(XFromLParam(lParam), YFromLParam(lParam)));
            break;
        case WM_TIMER:
            OnTipTimer(static_cast<UINT>(wParam));
            return 0;
        default:
            break;
    }
    return ListBox::WindowProc(msg, wParam, lParam);
}

void CToolTipListBox::HideTip() {
    m_tooltip->hide();
}

void CToolTipListBox::OnMouseMove(QPoint p) {
    if (!rect().contains(p)) {
        HideTip();
        return;
    }
    QListWidget* list = List();
    const QPoint inView = list->viewport()->mapFrom(this, p);
    QListWidgetItem* item = list->itemAt(inView);
    if (item == nullptr) {
        return;  // between or below the lines: the tooltip stays as it is
    }
    const QString text = item->text();
    // The line's place is the full width of the list, whatever the text's
    // own extent.
    const QRect itemRect = list->visualItemRect(item);
    const QRect row(0, itemRect.top(), list->viewport()->width(), itemRect.height());
    const int textWidth = QFontMetrics(list->font()).horizontalAdvance(text);
    if (LineRoom() < textWidth) {
        m_tooltip->setText(text);
        ShowTipAt(list->viewport()->mapToGlobal(row.topLeft()), textWidth);
        m_tooltip->raise();
        SetTimer(kTipTimerId, kTipTimerMs);
    } else {
        HideTip();
    }
}

void CToolTipListBox::ShowTipAt(QPoint corner, int textWidth) {
    const QScreen* screen = this->screen();
    const QRect free = screen != nullptr ? screen->availableGeometry() : QRect(corner, QSize(1, 1));
    const status_list::Box box = status_list::PlaceTip(
        corner.x(), corner.y(), textWidth + 1,  // +1: the label's own rounding
        [&](int width) { return m_tooltip->heightForWidth(width); },
        status_list::Box{free.left(), free.top(), free.right() + 1, free.bottom() + 1});
    m_tooltip->setGeometry(box.left, box.top, box.right - box.left, box.bottom - box.top);
    m_tooltip->show();
}

void CToolTipListBox::OnTipTimer(UINT timerId) {
    const QPoint p = mapFromGlobal(QCursor::pos());
    if (rect().contains(p) && isVisible()) {
        return;
    }
    KillTimer(timerId);
    HideTip();
}
