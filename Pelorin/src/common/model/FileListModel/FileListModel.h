#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPointer>
#include <QString>

class QAbstractScrollArea;

// One tile of a file list: the entry's full text, its picture and its kind.
struct FileItem
{
    QString path;
    QPixmap pixmap;
    QString type;
};

// Files shown as tiles. Pictures and videos get a thumbnail in the background;
// documents get a type icon. An entry is a local path or a composite text
// "<file name>@#@#@#@<further data>".
class FileListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles {
        FilePathRole = Qt::UserRole + 100,
        FilePixmapRole,
        FileTypeRole,
    };

    static const QString Separator;

    explicit FileListModel(QAbstractScrollArea* view, QObject* parent = nullptr);
    ~FileListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setItems(const QStringList& paths);
    void addItems(const QStringList& paths);
    void removeItem(const QString& path);
    QList<FileItem> items() const;
    QStringList filePaths() const;

    // Thumbnail receivers; they may be called on any thread while the model
    // is alive, and carry the work over to the model's thread.
    void onImageScaled(const QString& thumbPath, const QJsonObject& info);
    void onVideoFrame(const QString& videoPath, const QImage& frame);

    // The icon a kind text gets, or an empty path.
    static QString iconForType(const QString& type);

private:
    void addItem(const QString& path);
    void applyThumbnail(const QString& filePath, const QString& thumbPath);
    void applyVideoFrame(const QString& videoPath, const QString& framePng);
    static void deliverVideoFrame(const QPointer<FileListModel>& self, const QString& videoPath,
                                  const QImage& frame);
    void requestScale(const QString& source, const QString& filePath);

    QPointer<QAbstractScrollArea> m_view;
    QList<FileItem*> m_items;
    QMimeDatabase m_mimeDb;
};
