#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <mutex>

// Shows packed I420 pictures (Y, then U, then V; chroma planes of
// (w+1)/2 x (h+1)/2). receive() may be called from any thread: it keeps only
// the newest picture (shared, not copied) and asks for one repaint however
// many pictures arrive before it runs. Painting converts that picture once to
// device pixels, keeps its aspect and fills the rest black; before the first
// picture the whole view is black. The caller keeps the view alive while a
// call to receive() runs (a lock shared with the view's owner does that).
class FrameView : public QWidget
{
    Q_OBJECT
public:
    explicit FrameView(QWidget* parent = nullptr);

    // Bytes of a packed I420 picture of this size; 0 for an empty size.
    static qint64 i420Size(int width, int height);

    // A packed I420 picture as 32-bit ARGB at its own size; null when the
    // buffer is shorter than the size needs.
    static QImage toImage(const QByteArray& i420, int width, int height);

    // A buffer shorter than its size needs is dropped with a log line.
    bool receive(const QByteArray& i420, int width, int height);
    void clear();

    QSize pictureSize() const;
    // Pictures taken by receive() so far (for watchers and tests).
    quint64 pictureCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void repaintPicture();

private:
    // A standard mutex: the sanitizers see its order, unlike one inside Qt.
    mutable std::mutex m_lock;
    QByteArray m_data;
    int m_width = 0;
    int m_height = 0;
    quint64 m_serial = 0;
    bool m_repaintAsked = false;

    // GUI thread only: the converted picture and what it was made from.
    QImage m_image;
    quint64 m_imageSerial = 0;
};
