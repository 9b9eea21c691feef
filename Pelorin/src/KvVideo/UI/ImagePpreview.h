/*
 * Declares a widget that hides its list, model and delegate behind a few calls and signals, all of
 * which exchange thumbnail paths.
 */
#pragma once

#include <QWidget>

class ImageDelegate;
class ImageModel;
class QListView;

// The display window's column of capture thumbnails.
class ImagePpreview : public QWidget
{
    Q_OBJECT
public:
    explicit ImagePpreview(QWidget* parent = nullptr);

    void addImage(const QString& path);
    void clear();
    int count() const;

    QListView* listView() const { return m_list; }
    ImageModel* model() const { return m_model; }

signals:
    void countChanged(int count);
    void previewImage(QString pix);
    // Sent after the row has already left the model.
    void imageRemove(QString pix);

private:
    QListView* m_list;
    ImageModel* m_model;
    ImageDelegate* m_delegate;
};
