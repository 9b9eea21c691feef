#pragma once

#include <QDialog>
#include <QPoint>

class QHBoxLayout;

// Base of the large tool dialogs and the toolbar popups: a frameless,
// translucent dialog showing a white rounded panel with a soft shadow. The
// subclass builds its form on containWgt. Dragging with the left button moves
// the dialog when it is movable and not maximized; there is no resizing.
class ShadowDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ShadowDialog(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~ShadowDialog() override;

    void setMovable(const bool &movable);
    bool isMovable() const { return m_movable; }

    // Space left around the panel for the shadow.
    static const int shadowMargin = 5;
    static const int cornerRadius = 10;

public slots:
    void showNormal();
    void showMaximized();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

    QWidget *containWgt = nullptr;

private:
    bool m_pressed = false;
    QPoint m_pressPos;
    bool m_movable = false;
    QHBoxLayout *m_layout = nullptr;
};
