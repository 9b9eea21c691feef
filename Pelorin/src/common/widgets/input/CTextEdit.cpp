/*
 * Enforces the length limit after the fact: textChanged runs onTextChanged, which either cuts the
 * surplus or updates the counter. Cutting calls setPlainText, which triggers the same slot again
 * with a text that fits, and that nested call writes the counter. The counter is a child label
 * that resizeEvent keeps in the corner.
 */
#include "CTextEdit.h"

#include <QLabel>
#include <QTextCursor>

CTextEdit::CTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    m_counter = new QLabel(this);
    m_counter->setFixedSize(100, 26);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_counter->setStyleSheet(QStringLiteral("font-family: 微软雅黑; font-size: 12px;color: #999999;"));
    m_counter->hide();
    m_counter->setText(QStringLiteral("0/%1").arg(m_maxLength));
    connect(this, &QTextEdit::textChanged, this, &CTextEdit::onTextChanged);
}

CTextEdit::~CTextEdit() = default;

void CTextEdit::setMaxLength(int n)
{
    m_maxLength = n;
    m_counter->setText(QStringLiteral("0/%1").arg(n));
}

void CTextEdit::onTextChanged()
{
    const QString text = toPlainText();
    const int len = text.length();
    const int max = m_maxLength;
    if (len > max) {
        const int excess = len - max;
        int pos = textCursor().position();
        // The cursor sits after the text that overflowed; a cursor closer to
        // the start than the overflow (text set from code) cuts at the end.
        if (pos < excess || pos > len)
            pos = len;
        QString cut = text;
        // With a limit of 500, a length of 503 and the cursor at 10, characters 7 to 9 go and the
        // cursor ends at 7, so the newly typed text is lost and not the end.
        cut.remove(pos - excess, excess);
        setPlainText(cut);
        // setPlainText puts the cursor at the start, so it is moved back to where the cut was
        // made.
        QTextCursor c = textCursor();
        c.setPosition(pos - excess);
        setTextCursor(c);
        return;
    }
    m_counter->setText(QStringLiteral("%1/%2").arg(len).arg(max));
}

void CTextEdit::resizeEvent(QResizeEvent *e)
{
    if (showCounter) {
        m_counter->move(width() - m_counter->width() - 10, height() - m_counter->height() - 2);
        m_counter->show();
    }
    QTextEdit::resizeEvent(e);
}
