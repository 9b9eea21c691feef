#pragma once

#include <QRect>
#include <QToolButton>

// The round handle at the bottom of the toolbar: a drag moves the toolbar
// inside the screen's available area, a click packs it up or unpacks it.
class MoveToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit MoveToolButton(QWidget *parent = nullptr);

    // Posts tool 24 on a click and registers the handle under 24.
    void initUI();
    // Sets rect as the toolbar's geometry, shifted inside the available area.
    void placeBeside(const QRect &rect);

    // rect moved so that it lies inside area (left, right, top, bottom in this order).
    static QRect keptInside(QRect rect, const QRect &area);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
    bool m_moved = false;
    int m_pressX = 0;
    int m_pressY = 0;
};
