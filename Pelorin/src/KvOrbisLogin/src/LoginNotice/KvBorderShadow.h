#pragma once

#include <QColor>
#include <QObject>

class QWidget;

// Paints a soft border of rings, fading outwards, around a frameless widget
// before the widget paints itself. One shadow per widget: installing another
// replaces it.
class KvBorderShadow : public QObject
{
    Q_OBJECT
public:
    explicit KvBorderShadow(QObject *parent = nullptr);
    ~KvBorderShadow() override;

    void setRoundness(int roundness);
    // Installs the shadow on the widget and makes the widget its parent, so
    // it goes with the widget.
    void install(QWidget *widget);

    // Alpha of ring i (0 innermost): 150 - 50·√i, at least 0.
    static int ringAlpha(int i);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QColor m_color = Qt::lightGray;
    int m_width = 10;
    int m_roundness = 5;
};
