#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

class KvScreenShotTool;
class ScreenshotSelection;

// Full-screen region selector over a grabbed screen picture: the screen is
// shown darkened, the selected rectangle undimmed, with eight handles and a
// tool bar to confirm, cancel or take the whole screen.
class KvScreenshotWidget : public QWidget
{
    Q_OBJECT
public:
    enum DragMode { Move = 8, None = 9 };

    explicit KvScreenshotWidget(QWidget* parent = nullptr);
    ~KvScreenshotWidget() override;

    // `width` and `height` are the screen's logical size; the pixmap may hold
    // more device pixels (high-DPI screens).
    void setScreenPixmap(const QPixmap& pixmap, int width, int height, bool wholeScreen);
    QPixmap selectedPixmap() const;
    void resetSelection();

    const ScreenshotSelection* selection() const { return m_selection; }
    KvScreenShotTool* toolBar() const { return m_toolBar; }
    bool isDone() const { return m_done; }
    QImage darkenedImage() const { return m_darkImage; }

signals:
    void screenOk(bool isOk = true);
    void hideScreenShot();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect scaledRect(const QRect& logical) const;
    void placeToolBar();
    void switchWholeScreen();

    ScreenshotSelection* m_selection = nullptr;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    QPixmap m_screenPixmap;
    QImage m_darkImage;
    bool m_drawing = false;
    QRect m_paintedRect;
    QPixmap m_paintedPart;
    bool m_done = false;
    QPoint m_pressPoint;
    int m_mode = None;
    bool m_newSelection = true;
    KvScreenShotTool* m_toolBar = nullptr;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    QRect m_savedRect;
};
