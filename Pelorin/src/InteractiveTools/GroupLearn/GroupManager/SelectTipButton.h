#pragma once

#include <QPushButton>

class QLabel;

// A choice button whose text is a centred label, red while checked.
class SelectTipButton : public QPushButton
{
    Q_OBJECT
public:
    explicit SelectTipButton(QWidget *parent = nullptr);

    void setTipText(const QString &text);
    QLabel *tipLabel() const { return m_label; }

private:
    QLabel *m_label;
};
