#pragma once

#include <QDialog>

namespace Ui {
class Toast;
}

// Dark half-transparent strip with one line of text that hides itself after
// 3.5 s (type 1) or 2 s (other types), or at a click outside it.
class Toast : public QDialog
{
    Q_OBJECT

public:
    explicit Toast(QWidget *parent = nullptr);
    ~Toast() override;

    // Centred on area (global coordinates).
    void showTip(const QRect &area, const QString &text, int type = 0);
    // Centred on widget; a null widget puts the toast at (0, 0) of the screen.
    void showTip(const QString &text, int type = 0, QWidget *widget = nullptr);

    // How long a toast of the type stays, in milliseconds.
    static int duration(int type);

protected:
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void fitText(const QString &text);
    void showAndArm(int type);

    Ui::Toast *ui;
    int m_timerId = 0;
};
