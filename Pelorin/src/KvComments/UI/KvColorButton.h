#pragma once

#include <QColor>
#include <QPushButton>

// A round colour swatch: a disc in its colour, with a ring around it when checked.
class KvColorButton : public QPushButton
{
    Q_OBJECT
public:
    explicit KvColorButton(QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
