/*
 * Declares a widget that turns three buttons into two signals and leaves the erasing and clearing
 * to whoever listens.
 */
#pragma once

#include <QWidget>

// The eraser pop-up: two sizes and clear-all.
class KvEraserTool : public QWidget
{
    Q_OBJECT
public:
    explicit KvEraserTool(QWidget* parent = nullptr);

    static const int SmallWidth = 50, CenterWidth = 70;

signals:
    void eraserWidthChanged(int width);
    void clearScreen();

public slots:
    void on_smallBtn_clicked(bool checked);
    void on_centerBtn_clicked(bool checked);
    void on_clearBtn_clicked();
};
