/*
 * Holds the entries of a file list and fills in their pictures as background work finishes.
 * addItem() sorts an entry by kind: documents get an icon at once, images go to ImageScaleThread,
 * and videos go to VideoFrameHelper first, whose frame is saved as a PNG and then scaled like an
 * image. Results come back through postToGui() and are matched to rows by path, because rows may
 * have moved or gone meanwhile. The item list is therefore touched on the GUI thread, where the
 * model has to live.
 */
#include "FileListModel.h"

#include "ImageScaleThread.h"
#include "VideoFrameHelper.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QTimer>

const QString FileListModel::Separator = QStringLiteral("@#@#@#@");

namespace {

// Runs `work` on the GUI thread if the model still exists there. The worker
// threads only copy the guard; it is looked at on the thread that deletes the
// model, so a model deleted meanwhile is never touched.
template <typename Work>
void postToGui(const QPointer<FileListModel>& self, Work work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, work] {
        if (self)
            work();
    }, Qt::QueuedConnection);
}

} // namespace

FileListModel::FileListModel(QAbstractScrollArea* view, QObject* parent)
    : QAbstractListModel(parent), m_view(view)
{
}

FileListModel::~FileListModel()
{
    qDeleteAll(m_items);
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is an entry, and entries have no children.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const FileItem* item = m_items.at(index.row());
    switch (role) {
    case FilePathRole: return item->path;
    case FilePixmapRole: return item->pixmap;
    case FileTypeRole: return item->type;
    default: return {};
    }
}

void FileListModel::setItems(const QStringList& paths)
{
    beginResetModel();
    qDeleteAll(m_items);
    m_items.clear();
    // addItem() appends without telling the views, so it may run only between a begin and end
    // pair, as here and in addItems().
    for (const QString& path : paths)
        addItem(path);
    endResetModel();
}

void FileListModel::addItems(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // The last row is inclusive: two paths added to three items announce rows 3 to 4. An empty
    // list would give a last row before the first, hence the early return.
    beginInsertRows(QModelIndex(), m_items.size(), m_items.size() + paths.size() - 1);
    for (const QString& path : paths)
        addItem(path);
    endInsertRows();
}

void FileListModel::removeItem(const QString& path)
{
    // Going from the end keeps the rows still to be checked in place after a removal. Duplicates
    // of the path all go, each with its own notification.
    for (int row = m_items.size() - 1; row >= 0; --row) {
        if (m_items.at(row)->path != path)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        delete m_items.takeAt(row);
        endRemoveRows();
    }
}

QList<FileItem> FileListModel::items() const
{
    QList<FileItem> copy;
    for (const FileItem* item : m_items)
        copy.append(*item);
    return copy;
}

QStringList FileListModel::filePaths() const
{
    QStringList paths;
    for (const FileItem* item : m_items)
        paths.append(item->path);
    return paths;
}

QString FileListModel::iconForType(const QString& type)
{
    static const struct { QStringList needles; const char* icon; } table[] = {
        { { "pdf" }, ":/ToolbarImage/res/pdfType.svg" },
        { { "audio" }, ":/ToolbarImage/res/mp3Type.svg" },
        { { "word" }, ":/ToolbarImage/res/wordType.svg" },
        { { "sheet", "excel" }, ":/ToolbarImage/res/excelType.svg" },
        { { "plain" }, ":/ToolbarImage/res/textType.svg" },
        { { "presentation", "powerpoint" }, ":/ToolbarImage/res/pptType.svg" },
        { { "xurl" }, ":/ToolbarImage/res/urlType.svg" },
    };
    // The first row with a matching needle wins. Needles are searched as substrings, so both the
    // MIME name "application/pdf" and the bare suffix "pdf" of a composite entry find the PDF
    // icon.
    for (const auto& row : table) {
        for (const QString& needle : row.needles) {
            if (type.contains(needle, Qt::CaseSensitive))
                return QString::fromLatin1(row.icon);
        }
    }
    return {};
}

void FileListModel::addItem(const QString& path)
{
    auto* item = new FileItem;
    item->path = path;
    const int separator = path.indexOf(Separator);
    if (separator < 0) {
        const QString name = m_mimeDb.mimeTypeForFile(path).name();
        qDebug() << "file type" << name << path;
        item->type = name;
        if (name.contains("video")) {
            QPointer<FileListModel> self(this);
            // The callback runs on the decoding thread, so it captures the guard and not a bare
            // this.
            VideoFrameHelper::instance()->addTask(path, 0, [self](const QString& video, const QImage& frame) {
                deliverVideoFrame(self, video, frame);
            });
        } else if (name.contains("image")) {
            requestScale(path, path);
        }
    } else {
        // A composite entry is not looked up on disk; its kind is the suffix of the file name
        // part. "a.b.pdf@#@#@#@x" gives "pdf", and a name without a dot gives an empty kind and no
        // icon.
        const QString name = path.left(separator);
        const int dot = name.lastIndexOf('.');
        item->type = dot >= 0 ? name.mid(dot + 1) : QString();
    }
    const QString icon = iconForType(item->type);
    // A kind such as "image/png" has no icon, so its pixmap stays null until applyThumbnail()
    // loads one.
    if (!icon.isEmpty())
        item->pixmap = QIcon(icon).pixmap(300, 300);
    // Appending after the tasks were handed out is fine on the GUI thread: their results are
    // queued and cannot be applied before this call has returned.
    m_items.append(item);
}

// The source is the file to scale, filePath the entry that receives the result. They are equal for
// an image; for a video the source is the saved frame, and the entry's path must travel along or
// the thumbnail would match no row.
void FileListModel::requestScale(const QString& source, const QString& filePath)
{
    QPointer<FileListModel> self(this);
    ScaleTask task;
    task.sourcePath = source;
    task.targetSize = QSize(160, 120);
    task.info = QJsonObject{ { "filePath", filePath } };
    task.callback = [self, filePath](const QString& thumb, const QJsonObject&) {
        postToGui(self, [self, filePath, thumb] { self->applyThumbnail(filePath, thumb); });
    };
    ImageScaleThread::instance()->addTask(task);
}

// The receivers are called on the worker threads; the items belong to the GUI
// thread, so the work is queued onto the model's thread. The QPointer guard
// inside the queued call covers a model deleted while the call waits.
void FileListModel::onImageScaled(const QString& thumbPath, const QJsonObject& info)
{
    const QString filePath = info.value("filePath").toString();
    QPointer<FileListModel> self(this);
    postToGui(self, [self, filePath, thumbPath] { self->applyThumbnail(filePath, thumbPath); });
}

void FileListModel::onVideoFrame(const QString& videoPath, const QImage& frame)
{
    deliverVideoFrame(QPointer<FileListModel>(this), videoPath, frame);
}

// The frame is written on the worker that read it, so the GUI thread does no
// file work; an empty path means the save failed.
void FileListModel::deliverVideoFrame(const QPointer<FileListModel>& self, const QString& videoPath,
                                      const QImage& frame)
{
    QString png = ImageScaleThread::newThumbPath();
    if (!frame.save(png, "PNG")) {
        qWarning() << "cannot save video frame" << png;
        png.clear();
    }
    postToGui(self, [self, videoPath, png] { self->applyVideoFrame(videoPath, png); });
}

// Second stage for a video: the saved frame is sent for scaling, and the picture itself arrives
// later in applyThumbnail(). With an empty path, after a failed save, the row keeps its null
// pixmap.
void FileListModel::applyVideoFrame(const QString& videoPath, const QString& framePng)
{
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row)->path != videoPath)
            continue;
        if (!framePng.isEmpty())
            requestScale(framePng, videoPath);
        const QModelIndex idx = index(row);
        emit dataChanged(idx, idx);
    }
}

void FileListModel::applyThumbnail(const QString& filePath, const QString& thumbPath)
{
    bool changed = false;
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row)->path != filePath)
            continue;
        // Loading happens here because a QPixmap belongs to the GUI thread. If the file cannot be
        // read the pixmap becomes null and the tile shows its grey box.
        m_items.at(row)->pixmap.load(thumbPath);
        const QModelIndex idx = index(row);
        emit dataChanged(idx, idx);
        changed = true;
    }
    if (changed && m_view) {
        QPointer<QAbstractScrollArea> view = m_view;
        // The timer is bound to the model and dies with it. The view can be deleted separately, so
        // it has its own guard, checked when the timer fires.
        QTimer::singleShot(10, this, [view] {
            if (view)
                view->viewport()->update();
        });
    }
}
