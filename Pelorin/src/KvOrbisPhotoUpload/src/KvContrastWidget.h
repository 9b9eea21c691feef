#pragma once

#include <QMap>
#include <QPoint>
#include <QSize>
#include <QVector>
#include <QWidget>

#include "PhotoInfo.h"

class KvContrastItem;
class KvPhotoPreviewWidget;
class NcFramelessHelper;
class QPushButton;

// Two to six chosen photos side by side, each with its caption; a click
// opens the photo in the viewer with the others as pages.
class KvContrastWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KvContrastWidget(QWidget *parent = nullptr);
    ~KvContrastWidget() override;

    void clear();
    void setCaptions(const QMap<QString, QString> &captions);
    void setPhotos(const QVector<PhotoInfo> &photos);

    QVector<KvContrastItem *> items() const { return m_items; }
    KvPhotoPreviewWidget *viewer() const { return m_viewer; }

    // Item size and positions for count items, maximised or in a normal
    // window of width windowWidth; positions are empty for counts without a layout.
    static QSize itemSize(int count, bool maximised);
    static QVector<QPoint> itemPositions(int count, bool maximised, int windowWidth);
    // The maximised sizes and positions are those of a 1920-px screen, whose
    // item area is 1920 x 996 (a 40-px task bar, the 44-px title); for an
    // item area of another size they are scaled by this factor.
    static double maximisedScale(const QSize &itemArea);

signals:
    void closeWidget();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void on_minBtn_clicked();
    void on_maxBtn_clicked();
    void on_closeBtn_clicked();

private:
    void relayout();
    void openViewer(const QString &path);
    void removeItem(KvContrastItem *item);

    QWidget *m_back = nullptr;
    QWidget *m_area = nullptr;
    QPushButton *m_maxBtn = nullptr;
    QVector<KvContrastItem *> m_items;
    KvPhotoPreviewWidget *m_viewer = nullptr;
    QMap<QString, QString> m_captions;
    NcFramelessHelper *m_frameless = nullptr;
};
