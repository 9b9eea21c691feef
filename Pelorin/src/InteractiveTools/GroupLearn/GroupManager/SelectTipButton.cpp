/*
 * Builds a push button whose visible text lives in a child label, so that style sheets can colour
 * it by state. The label fills the button through a layout without margins, and each toggle swaps
 * the label's sheet.
 */
#include "SelectTipButton.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// Both sheets carry the same disabled rule, so a disabled button is grey whether it is checked or
// not.
const char *const kNormal = "QLabel{font-size:14px;font-weight:400;color: #333333;}"
                            "QLabel:disabled{font-size:14px;font-weight:400;color: #CCCCCC;}";
const char *const kChecked = "QLabel{font-size:14px;font-weight:400;color:#DE6F6F;}"
                             "QLabel:disabled{font-size:14px;font-weight:400;color: #CCCCCC;}";
} // namespace

SelectTipButton::SelectTipButton(QWidget *parent)
    : QPushButton(parent)
    , m_label(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setCursor(Qt::PointingHandCursor);
    m_label->setStyleSheet(QString::fromLatin1(kNormal));
    // The signal fires only when the checked state changes, which is why the unchecked sheet is
    // set once beforehand. It needs a checkable button, which the code using this class has to set
    // up.
    connect(this, &QPushButton::toggled, this, [this](bool checked) {
        m_label->setStyleSheet(QString::fromLatin1(checked ? kChecked : kNormal));
    });
}

void SelectTipButton::setTipText(const QString &text)
{
    // The button's own text stays empty, otherwise it would be painted behind the label.
    setText(QString());
    m_label->setText(text);
}
