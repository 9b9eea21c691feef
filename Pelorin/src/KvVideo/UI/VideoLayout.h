#pragma once

#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

class VideoWidget;

// Places up to six compared screens by hand, each an 8:5 picture above its
// 40-pixel strip. A tile is the layout's child from addVideo on; removed
// tiles are hidden and stopped and stay children until the layout goes.
class VideoLayout : public QWidget
{
    Q_OBJECT
public:
    explicit VideoLayout(QWidget* parent = nullptr);

    void addVideo(VideoWidget* tile);
    void removeVideo(VideoWidget* tile);
    void removeById(const QString& studentId);
    void keepOnly(const QStringList& ids);
    bool contains(const QString& studentId) const;
    void clear();
    QList<VideoWidget*> videos() const { return m_videos; }

    // The places of n tiles in a layout of this size; empty for 0 or more
    // than 6 tiles.
    static QList<QRect> arrangement(int n, const QSize& size);

signals:
    void countChanged(int count);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    void takeOut(VideoWidget* tile);
    void changed();

    QList<VideoWidget*> m_videos;
};
