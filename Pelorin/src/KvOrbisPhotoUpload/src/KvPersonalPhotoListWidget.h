/*
 * Declares a dialog over one student's photos: the owner fills it, shows it and learns from one of
 * two signals whether the choice stands. setCaptions has to come before setPhotos, which copies
 * the captions into the tiles.
 */
#pragma once

#include <QMap>
#include <QStringList>
#include <QWidget>

#include "KvMqttStudent.h"
#include "PhotoListForm.h"

class KvPhotoPreviewWidget;
class QLabel;

// The photos of one student who sent several, for choosing among them;
// the choices of the other students count towards the limit of six.
class KvPersonalPhotoListWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KvPersonalPhotoListWidget(QWidget *parent = nullptr);
    ~KvPersonalPhotoListWidget() override;

    void setCaptions(const QMap<QString, QString> &captions) { m_captions = captions; }
    // Photos chosen outside this list. The limit checks add it to the ticks made here, so it must
    // be current before the window is shown.
    void setOthers(int others) { m_others = others; }
    void setPhotos(const QStringList &paths, const KvMqtt::Student &student);
    void checkPaths(const QStringList &paths);
    QStringList selectedPaths() const;
    void clearPhotos();

    KvPicListModel *model() const { return m_ui.model; }
    KvPicListDelegate *delegate() const { return m_ui.delegate; }
    KvPhotoPreviewWidget *viewer() const { return m_preview; }
    QString okText() const;
    QString nameText() const;

signals:
    // Closed with ok; selectedPaths still holds the choice while this is emitted.
    void closePersonalWidget();
    // Closed in another way, the window frame included.
    void closeBtnClicked();
    // Emitted when a choice would pass the limit; count is then the limit plus one, not the real
    // number.
    void selectedFilesChanged(int count);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_minBtn_clicked();
    void on_closeBtn_clicked();
    void on_okBtn_clicked();

private:
    void updateOkText();
    void toggleTile(int row);
    void openPreview(int row);

    PhotoListForm m_ui;
    QLabel *m_nameLabel = nullptr;
    int m_others = 0;
    QMap<QString, QString> m_captions;
    KvPhotoPreviewWidget *m_preview = nullptr;
    bool m_accepted = false;
    bool m_previewOpen = false;
};
