#pragma once

#include <QImage>
#include <QWidget>

// A photo drawn centred and letter-boxed; read once, at the size it is
// first painted at.
class KvImageItem : public QWidget
{
    Q_OBJECT
public:
    explicit KvImageItem(QWidget *parent = nullptr);

    void setImagePath(const QString &path);
    QString imagePath() const { return m_path; }

    // Where an image of imageSize is drawn inside a widget of widgetSize.
    static QRect targetRect(const QSize &widgetSize, const QSize &imageSize);

signals:
    void clickedImage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_path;
    QImage m_image;
    bool m_read = false;
};
