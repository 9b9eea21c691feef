/*
 * Builds the small widget for one comment, avatar and text above, name below, and fills it through
 * setData. The height is fixed at 102, the row height laneCountFor reckons with and emitItem
 * multiplies by the lane, while the width follows the text. A change of height must therefore be
 * made in BarrageControl too.
 */
#include "BarrageItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

BarrageItem::BarrageItem(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BarrageItem"));
    resize(266, 102);
    setFixedHeight(102);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bg = new QWidget(this);
    bg->setObjectName(QStringLiteral("BarrageItemBg"));
    outer->addWidget(bg);
    auto* inner = new QVBoxLayout(bg);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("horizontalLayout"));
    top->setSpacing(16);
    top->setContentsMargins(10, 0, 0, 0);
    m_avatar = new QLabel(bg);
    m_avatar->setObjectName(QStringLiteral("labelVia"));
    m_avatar->setFixedSize(57, 57);
    top->addWidget(m_avatar);
    m_text = new QLabel(bg);
    m_text->setObjectName(QStringLiteral("labelText"));
    // Minimum lets the label grow but not shrink below its text, so adjustSize() makes the item
    // wide enough for the comment.
    m_text->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    // Markup typed by a student shows as typed instead of being rendered.
    m_text->setTextFormat(Qt::PlainText);
    top->addWidget(m_text);
    inner->addLayout(top);
    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_name = new QLabel(bg);
    m_name->setObjectName(QStringLiteral("labelName"));
    m_name->setMinimumSize(77, 28);
    m_name->setFixedHeight(28);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setTextFormat(Qt::PlainText);
    bottom->addWidget(m_name);
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    inner->addLayout(bottom);
    inner->addItem(new QSpacerItem(20, 2, QSizePolicy::Minimum, QSizePolicy::Expanding));
    setStyleSheet(QStringLiteral(
        "#BarrageItemBg\n{\nbackground: transparent;\n}\n#labelText\n{\ncolor: #FFFFFF;\nfont-size: 18px;\n"
        "background: rgba(0, 0, 0, 150);\nborder: 1px solid #DE6F6F;\nborder-radius: 10px;\n}\n#labelName\n{\n\n"
        "font-size: 18px;\ncolor: #FFFFFF;\nbackground: #B2000000;\nborder-radius: 10px;\n}"));
}

// Walks the grapheme boundaries and remembers the last one within max. With max 3, "abcd" reaches
// a fourth boundary and returns "abc...", while "abc" runs out first and comes back whole, as does
// empty text.
QString BarrageItem::cut(const QString& text, int max)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    int end = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count > max)
            return text.left(end) + QStringLiteral("...");
        end = graphemes.position();
    }
    return text;
}

void BarrageItem::setData(const QString& avatar, const QString& name, const QString& content,
                          const QString& fontSize, const QColor& color)
{
    m_name->setText(cut(name, 11));
    // The label's own style sheet wins over the item's for size and colour; background and border
    // still come from the constructor's sheet.
    m_text->setStyleSheet(QStringLiteral("font-size: %1px; color: %2;").arg(fontSize, color.name()));
    m_text->setText(cut(content, 25));
    // A border-image is stretched to the label, so a picture of any size fills the 57 by 57
    // square.
    m_avatar->setStyleSheet(QStringLiteral("border-image: url(%1);").arg(avatar));
}

QList<const QWidget*> BarrageItem::parts() const
{
    return {m_avatar, m_name, m_text};
}
