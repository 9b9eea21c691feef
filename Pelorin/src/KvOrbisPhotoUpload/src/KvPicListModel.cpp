/*
 * Keeps the photo records of a list together with what is ticked in it. A tick lives twice, as the
 * flag in the record and as a copy in m_selected, and the methods that change ticks update both.
 * selectedCount and selectedPaths read the copies, while the totals and selectedPhotos walk the
 * rows and add each record's own selectedPaths.
 */
#include "KvPicListModel.h"

KvPicListModel::KvPicListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

KvPicListModel::~KvPicListModel()
{
    qDeleteAll(m_rows);
}

int KvPicListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant KvPicListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || !validRow(index.row()))
        return QVariant();
    return QVariant::fromValue(qlonglong(reinterpret_cast<quintptr>(m_rows.at(index.row()))));
}

void KvPicListModel::addPhoto(PhotoInfo *info)
{
    if (!info)
        return;
    // A photo whose path is already selected arrives ticked, so flag and selection agree.
    for (const PhotoInfo &s : qAsConst(m_selected)) {
        if (s.path == info->path) {
            info->checked = true;
            break;
        }
    }
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
    m_rows.append(info);
    endInsertRows();
}

// Overwrites the record in place, so the address given to the delegate stays valid.
void KvPicListModel::setPhoto(int row, const PhotoInfo &info)
{
    if (!validRow(row))
        return;
    beginResetModel();
    *m_rows[row] = info;
    endResetModel();
}

PhotoInfo KvPicListModel::photo(int row) const
{
    return validRow(row) ? *m_rows.at(row) : PhotoInfo();
}

int KvPicListModel::rowOfUuid(const QString &uuid) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i)->uuid == uuid)
            return i;
    }
    return -1;
}

void KvPicListModel::toggleCheck(int row)
{
    if (!validRow(row))
        return;
    PhotoInfo *info = m_rows[row];
    info->checked = !info->checked;
    if (info->checked) {
        // Copied after the flip, so the copy says checked too.
        m_selected.append(*info);
    } else {
        for (int i = 0; i < m_selected.size(); ++i) {
            if (m_selected.at(i).path == info->path) {
                m_selected.remove(i);
                break;
            }
        }
    }
    const QModelIndex idx = index(row);
    emit dataChanged(idx, idx);
}

// Takes the flags as the truth. Rows ticked in the order 2, 0 come out as 0, 2.
void KvPicListModel::rebuildSelection()
{
    m_selected.clear();
    for (const PhotoInfo *info : qAsConst(m_rows)) {
        if (info->checked)
            m_selected.append(*info);
    }
}

void KvPicListModel::checkPaths(const QStringList &paths)
{
    for (PhotoInfo *info : qAsConst(m_rows)) {
        if (paths.contains(info->path))
            info->checked = true;
    }
    rebuildSelection();
}

void KvPicListModel::uncheckPaths(const QStringList &paths)
{
    for (PhotoInfo *info : qAsConst(m_rows)) {
        if (paths.contains(info->path))
            info->checked = false;
    }
    rebuildSelection();
}

// Replaces the ticks, where checkPaths only adds: a row not in paths loses its tick, and an empty
// list unticks every row.
void KvPicListModel::setCheckedPaths(const QStringList &paths)
{
    for (PhotoInfo *info : qAsConst(m_rows))
        info->checked = paths.contains(info->path);
    rebuildSelection();
}

void KvPicListModel::clearSelection()
{
    beginResetModel();
    m_selected.clear();
    for (PhotoInfo *info : qAsConst(m_rows)) {
        info->checked = false;
        info->selectedPaths.clear();
    }
    endResetModel();
}

void KvPicListModel::setSelectable(bool selectable)
{
    for (PhotoInfo *info : qAsConst(m_rows))
        info->selectable = selectable;
}

QStringList KvPicListModel::selectedPaths() const
{
    QStringList paths;
    for (const PhotoInfo &info : m_selected)
        paths << info.path;
    return paths;
}

int KvPicListModel::totalSelected() const
{
    return totalSelectedExcept(QString());
}

// A null uuid, as totalSelected passes, leaves no row out. A ticked row with two selectedPaths
// counts 3.
int KvPicListModel::totalSelectedExcept(const QString &uuid) const
{
    int total = 0;
    for (const PhotoInfo *info : m_rows) {
        if (!uuid.isNull() && info->uuid == uuid)
            continue;
        total += (info->checked ? 1 : 0) + info->selectedPaths.size();
    }
    return total;
}

// Yields as many entries as totalSelected counts. Each of a record's selectedPaths becomes a copy
// with its path swapped, so thumbnailPath() follows the chosen photo.
QVector<PhotoInfo> KvPicListModel::selectedPhotos() const
{
    QVector<PhotoInfo> photos;
    for (const PhotoInfo *info : m_rows) {
        if (info->checked)
            photos.append(*info);
        for (const QString &path : info->selectedPaths) {
            PhotoInfo copy = *info;
            copy.path = path;
            photos.append(copy);
        }
    }
    return photos;
}

void KvPicListModel::clear()
{
    // With no rows the last index would be -1, which beginRemoveRows doesn't accept.
    if (m_rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
    // Record addresses handed out by data() are dead from here on.
    qDeleteAll(m_rows);
    m_rows.clear();
    m_selected.clear();
    endRemoveRows();
}
