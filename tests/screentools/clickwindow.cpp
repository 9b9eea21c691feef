// A window of another program under the bullet comments: fills the screen
// with one colour and prints every click it gets as "CLICK x y".
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cstdio>

class ClickWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(40, 160, 220)); }
    void mousePressEvent(QMouseEvent* event) override
    {
        std::printf("CLICK %d %d\n", event->globalPos().x(), event->globalPos().y());
        std::fflush(stdout);
    }
    void showEvent(QShowEvent*) override
    {
        std::printf("SHOWN\n");
        std::fflush(stdout);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ClickWindow w;
    w.setWindowFlags(Qt::FramelessWindowHint);
    w.setGeometry(QGuiApplication::primaryScreen()->geometry());
    w.show();
    return app.exec();
}
