/*
 * Draws one answer's bar and turns mouse releases on it into signals. paintEvent works out the
 * positions of the bar and the praise icon and stores them in m_barRect and m_praiseRect; the
 * mouse handlers test against these, so the hit areas are those of the last paint. The setters
 * just store values, and a repaint is needed before a change shows.
 */
#include "QuestionAnswerItem.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace {

const QColor kText(QStringLiteral("#333333"));
const QColor kBar(QStringLiteral("#F2F2F2"));
const QColor kFill(QStringLiteral("#DE6F6F"));
constexpr int kJudge = 2;

void setPixelFont(QPainter &p, int px)
{
    QFont f = p.font();
    f.setPixelSize(px);
    p.setFont(f);
}

void renderSvg(QPainter &p, const QString &file, const QRect &rect)
{
    QSvgRenderer svg(file);
    svg.render(&p, rect);
}

} // namespace

QuestionAnswerItem::QuestionAnswerItem(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
}

void QuestionAnswerItem::setAnswer(const QString &answer, bool isjudge, int topic_Type)
{
    m_answer = answer;
    m_isjudge = isjudge;
    m_questionType = topic_Type;
}

// A total of 0 is replaced by 1 before dividing, so 0 of 0 gives 0.0. A count of 3 out of 12 gives
// 0.25.
double QuestionAnswerItem::ratio()
{
    if (m_total == 0)
        m_total = 1;
    return double(m_count) / m_total;
}

void QuestionAnswerItem::paintEvent(QPaintEvent *)
{
    // Every bar takes the full height of the list it stands in.
    if (parentWidget() && height() != parentWidget()->height())
        setFixedHeight(parentWidget()->height());

    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setPixelFont(p, 16);
    p.setPen(kText);
    p.drawText(QRect(0, 10, m_itemWidth, 25), Qt::AlignCenter, QString::number(m_count) + tr("per"));

    // 50 px above the bar and 80 px below it are reserved for texts and icon: a height of 330
    // leaves a bar of 200, from y 50 to 249, and a ratio of 0.25 makes a fill of 50 px.
    const int barHeight = height() - 130;
    m_barRect = QRect((m_itemWidth - m_barWidth) / 2, 50, m_barWidth, barHeight);
    p.fillRect(m_barRect, kBar);

    const int fill = int(ratio() * barHeight);
    const int barBottom = m_barRect.bottom();
    p.fillRect(QRect(m_barRect.x(), barBottom - fill, m_barWidth, fill), kFill);

    const QRect label(0, barBottom + 10, m_itemWidth, 25);
    if (m_questionType == kJudge) {
        renderSvg(p, m_isjudge ? QStringLiteral(":/QuestionGrab/res/image/duihao.svg")
                               : QStringLiteral(":/QuestionGrab/res/image/chahao.svg"),
                  QRect(30, barBottom + 20, 11, 11));
    } else {
        setPixelFont(p, 14);
        p.setPen(kText);
        p.drawText(label, Qt::AlignCenter, m_answer);
    }

    if (m_rightAnswer) {
        // At a height of 330 the label ends at y 283 and the icon starts at 293. The rectangle is
        // kept for praiseHit().
        m_praiseRect = QRect(25, label.bottom() + 10, 23, 23);
        renderSvg(p, m_praisePressed ? QStringLiteral(":/QuestionGrab/res/image/dianzan_press.svg")
                                     : QStringLiteral(":/QuestionGrab/res/image/dianzan.svg"),
                  m_praiseRect);
    } else {
        // No icon, no hit area: a click where it used to be praises nobody.
        m_praiseRect = QRect();
    }
}

bool QuestionAnswerItem::praiseHit(const QPoint &pos) const
{
    return m_rightAnswer && m_praiseRect.contains(pos);
}

void QuestionAnswerItem::mousePressEvent(QMouseEvent *event)
{
    m_praisePressed = praiseHit(event->pos());
    update();
    QWidget::mousePressEvent(event);
}

// The icon lies below the bar, so a release emits at most one signal. The handler goes on using
// the item after emitting, so a receiver that wants it gone must use deleteLater(), not delete.
void QuestionAnswerItem::mouseReleaseEvent(QMouseEvent *event)
{
    m_praisePressed = false;
    const QPoint pos = event->pos();
    if (praiseHit(pos))
        emit clickedPraise(m_answer);
    if (m_barRect.contains(pos)) {
        qInfo() << "clickedViewSyudents===============";
        emit clickedViewStudents(m_answer, m_isjudge, m_questionType);
    }
    update();
    QWidget::mouseReleaseEvent(event);
}
