#pragma once

#include <QSize>
#include <QWidget>

class PressHoldButton;
class QLineEdit;

// Integer input: a minus button, a digits-only field and a plus button. The
// owner builds it with setupUi and then calls setRange.
class SpinBox : public QWidget
{
    Q_OBJECT
public:
    explicit SpinBox(QWidget *parent = nullptr);
    ~SpinBox() override;

    void setupUi(const QSize &size, const QSize &buttonSize, const int &fontSize);
    void setRange(const int &minimum, const int &maximum);
    // Puts the minimum back into the field.
    void updateText();
    int value() const;

    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    PressHoldButton *minusButton() const { return m_minus; }
    PressHoldButton *plusButton() const { return m_plus; }
    QLineEdit *lineEdit() const { return m_edit; }

private:
    void normalise(bool withMinimum);
    void updateButtons();
    void writeValue(qint64 v);

    PressHoldButton *m_minus = nullptr;
    PressHoldButton *m_plus = nullptr;
    QLineEdit *m_edit = nullptr;
    int m_min = 0;
    int m_max = 999999999;
};
