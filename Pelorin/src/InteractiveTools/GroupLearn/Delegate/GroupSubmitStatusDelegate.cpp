/*
 * Draws the submission state as class headings and group cards, with one chip per member. paint
 * handles the heading rows itself and hands group rows to paintGroup, which takes its rectangles
 * from layout. sizeHint does not call layout but encodes its offsets in the sums 68 and 98, so a
 * change to the spacing has to be made in both. The rows are for display only: editorEvent
 * consumes what it is given.
 */
#include "GroupSubmitStatusDelegate.h"

#include "DelegateFonts.h"
#include "GroupLearnController.h"
#include "UserSession.h"

#include <QPainter>
#include <QSvgRenderer>

using namespace GroupLearn;

namespace {
constexpr int ChipWidth = 100;
constexpr int ChipHeight = 30;
constexpr int ChipsPerRow = 11;
} // namespace

// Both icons are loaded once here and are children of the delegate, which deletes them.
GroupSubmitStatusDelegate::GroupSubmitStatusDelegate(QWidget *view)
    : QItemDelegate(view)
    , m_view(view)
    , m_groupIcon(new QSvgRenderer(QStringLiteral(":/ToolbarImage/res/groupIcon.svg"), this))
    , m_submittedIcon(new QSvgRenderer(QStringLiteral(":/ToolbarImage/res/submited.svg"), this))
{
}

GroupSubmitStatusDelegate::Layout GroupSubmitStatusDelegate::layout(const QRect &rect, int memberCount) const
{
    QRect r = rect.adjusted(20, 9, -20, 0);
    Layout out;
    out.icon = QRect(r.left(), r.top(), 22, 16);
    r.setTop(r.top() - 4);
    out.header = QRect(r.left() + 28, r.top(), r.width(), 22);
    out.card = r.adjusted(0, 28, 0, 0);
    const QRect v = out.card.adjusted(20, 20, -20, -20);
    // Spreads the chips over the full width: a row 1280 wide leaves v 1200, and (1200 - 1100) / 10
    // gives gaps of 10. The row has to be at least 1180 wide for eleven chips to fit side by side.
    const int gap = (v.width() - ChipsPerRow * ChipWidth) / (ChipsPerRow - 1);
    for (int k = 0; k < memberCount; ++k)
        out.chips.append(QRect(v.left() + (k % ChipsPerRow) * (ChipWidth + gap), v.top() + (k / ChipsPerRow) * 40,
                               ChipWidth, ChipHeight));
    return out;
}

void GroupSubmitStatusDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const auto row = index.data(RecordRole).value<GroupSubmitStatus>();
    painter->save();
    if (row.type == 0) {
        const QRect r = option.rect.adjusted(20, 0, -20, 0);
        painter->setFont(pixelFont(option.font, 16));
        painter->setPen(QColor("#333333"));
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, row.className);
        painter->setPen(QColor("#D8D8D8"));
        painter->drawLine(r.bottomLeft(), r.bottomRight());
    } else {
        paintGroup(painter, option, row);
    }
    painter->restore();
}

void GroupSubmitStatusDelegate::paintGroup(QPainter *painter, const QStyleOptionViewItem &option,
                                           const GroupSubmitStatus &row) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    const Layout l = layout(option.rect, row.members.size());
    m_groupIcon->render(painter, l.icon);

    const QFont headerFont = pixelFont(option.font, 16);
    const QFontMetrics hm(headerFont);
    painter->setFont(headerFont);
    const QString name = GroupLearnController::instance()->findGroupName(row.groupId).groupName;
    const struct
    {
        QString text;
        const char *colour;
    } parts[] = {{name, "#333333"},
                 {QStringLiteral("("), "#333333"},
                 {QString::number(row.submittedCount), "#DE6F6F"},
                 {QStringLiteral("/"), "#333333"},
                 {QStringLiteral("%1)").arg(row.members.size()), "#333333"}};
    // The parts are drawn one by one because the submitted count has its own colour. The rectangle
    // moves right by the width just drawn, plus 15 after the name.
    QRect part = l.header;
    for (int i = 0; i < 5; ++i) {
        painter->setPen(QColor(parts[i].colour));
        painter->drawText(part, Qt::AlignLeft | Qt::AlignVCenter, parts[i].text);
        part.moveLeft(part.left() + hm.horizontalAdvance(parts[i].text) + (i == 0 ? 15 : 0));
    }

    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    painter->drawRoundedRect(l.card, 4, 4);
    painter->setBrush(Qt::NoBrush);

    const QFont chipFont = pixelFont(option.font, 14);
    painter->setFont(chipFont);
    if (row.members.isEmpty()) {
        painter->setPen(QColor("#666666"));
        painter->drawText(l.card, Qt::AlignCenter, QStringLiteral("小组为空"));
        // paint restores the painter after this call, so leaving early keeps no state behind.
        return;
    }
    const QFontMetrics cm(chipFont);
    for (int k = 0; k < row.members.size(); ++k) {
        const QRect &chip = l.chips.at(k);
        painter->setPen(QColor("#CFCFCF"));
        painter->drawRoundedRect(chip, 4, 4);
        const QString student = UserSession::instance()->findStudent(row.members.at(k).studentId).name;
        painter->setPen(QColor("#333333"));
        painter->drawText(chip.adjusted(13, 0, -13, 0), Qt::AlignCenter,
                          cm.elidedText(student, Qt::ElideRight, chip.width() - 26));
        if (row.members.at(k).submitted) {
            QRectF mark(0, 0, 10, 10);
            // left() + width() is the true right edge, one pixel past right(), so the 10 pixel
            // mark sits centred on the chip's bottom right corner and sticks out of it.
            mark.moveCenter(QPointF(chip.left() + chip.width(), chip.top() + chip.height()));
            m_submittedIcon->render(painter, mark);
        }
    }
}

QSize GroupSubmitStatusDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto row = index.data(RecordRole).value<GroupSubmitStatus>();
    if (row.type == 0)
        return {m_view->width(), pixelFontHeight(option.font, 16) + 16};
    const int n = row.members.size();
    // The card starts 33 below the top, so 35 pixels remain for the text drawn in an empty group.
    if (n == 0)
        return {m_view->width(), 68};
    // 12 members give 40 + 98 = 138: the second chip row ends at 53 + 40 + 30 = 123, which leaves
    // 15 of card below. A full last row leaves 25, as 11 members give 40 + 68 = 108 with chips
    // ending at 83.
    return {m_view->width(), (n / ChipsPerRow) * 40 + (n % ChipsPerRow > 0 ? 98 : 68)};
}

bool GroupSubmitStatusDelegate::editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &,
                                            const QModelIndex &)
{
    return true;
}
