#pragma once

#include <QItemDelegate>

// Draws file tiles and turns clicks into open or remove requests.
// Mode 0: file distribution; modes 1 (removable attachments) and 2 (small
// tiles): group learning.
class FileListDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    FileListDelegate(const int& mode, QWidget* view);
    ~FileListDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Geometry of one tile, shared by painting and hit tests.
    static QRect textRect(int mode, const QRect& item);
    static QRect pictureBox(int mode, const QRect& item);
    static QRect removeIconRect(const QRect& item);
    static QSize fitIn(const QSize& picture, const QSize& box);

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void sigRemoveFile(QString strFilePath);
    void sigOpenFile(QString strFilePath);

private:
    QWidget* m_view;
    int m_mode;
};
