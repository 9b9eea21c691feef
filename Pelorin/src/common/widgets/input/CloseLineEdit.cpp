/*
 * Makes a tag of fixed size out of a line edit with a close button laid over its right end. The
 * constructor works in a fixed order: style, size and text margins first, then the text is cut to
 * the width they leave. A click on the button only emits closeLineEdit; removing the tag is left
 * to whoever is connected.
 */
#include "CloseLineEdit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

CloseLineEdit::CloseLineEdit(const QString &text, const QString &closeIcon, QWidget *parent)
    : QLineEdit(parent), m_closeIcon(closeIcon)
{
    setStyleSheet(QStringLiteral("QLineEdit{background: #EFEFEF;border-radius:4px;padding-left:5px;font:14px;}"));
    setFixedSize(110, 30);
    setReadOnly(true);

    m_closeButton = new QPushButton(this);
    m_closeButton->setStyleSheet(
        QStringLiteral("QPushButton{image:url(%1);border:0px;padding-right:10px;}").arg(m_closeIcon));
    m_closeButton->setFixedSize(25, 15);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setCursor(Qt::ArrowCursor);
    connect(m_closeButton, &QPushButton::clicked, this, &CloseLineEdit::closeLineEdit);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(m_closeButton, 0, Qt::AlignRight);
    // Keeps the text clear of the button; textWidth reads this margin, so it has to be set before
    // the text is cut.
    setTextMargins(0, 0, m_closeButton->width(), 0);

    m_fullText = text;
    ensurePolished(); // the style sheet's font and padding decide the room
    const QString shown = fontMetrics().elidedText(text, Qt::ElideRight, textWidth());
    setText(shown);
    // setText leaves the cursor at the end; position 0 shows the start.
    setCursorPosition(0);
    if (shown != text)
        setToolTip(text);
}

int CloseLineEdit::textWidth()
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // For a contents width of 105 and a right margin of 25, the room is 105 - 25 - 4 - 1 = 75
    // pixels.
    const QMargins margins = textMargins();
    // QLineEdit keeps 2 px at either side and scrolls once the text needs
    // one pixel more than what is left
    return contents.width() - margins.left() - margins.right() - 2 * 2 - 1;
}

CloseLineEdit::~CloseLineEdit() = default;
