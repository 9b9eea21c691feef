#pragma once

#include <QMap>
#include <QStringList>
#include <QWidget>

#include "PhotoListForm.h"

class AskDlg;
class KvContrastWidget;
class KvPersonalPhotoListWidget;
class KvPhotoPreviewWidget;
class QLabel;
class Toast;

// The class-wide list of a photo collection: one tile per student who sent
// photos. While collecting the teacher views them; after "结束上传" the teacher
// chooses two to six photos (tiles, the viewer and the students' own lists
// together) and compares them.
class KvPhotoListWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KvPhotoListWidget(QWidget *parent = nullptr);
    ~KvPhotoListWidget() override;

    void addPhotoPath(const QString &uuid, const QString &path);
    void clearPhotos();
    void refreshCount();
    void updateCount(int done, int total);
    void setEndedByTablet(bool ended) { m_endedByTablet = ended; }
    // The collection is ending anyway: close without the question.
    void closeWithoutAsking();

    bool isSelecting() const { return m_selecting; }
    KvPicListModel *model() const { return m_ui.model; }
    KvPicListDelegate *delegate() const { return m_ui.delegate; }
    QPushButton *okButton() const { return m_ui.okBtn; }
    QString countText() const;
    QMap<QString, QString> captions() const { return m_captions; }
    KvContrastWidget *contrastWidget() const { return m_contrast; }
    KvPhotoPreviewWidget *viewer() const { return m_preview; }
    KvPersonalPhotoListWidget *personalList() const { return m_personal; }
    AskDlg *confirmation() const { return m_ask; }
    Toast *toast() const { return m_toast; }

signals:
    void closeListWidget();
    void closePhotonUpload();
    void stopPhoto();

public slots:
    void on_okBtn_clicked();
    void closeContrastWidget();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_min_btn_clicked();
    void on_close_btn_clicked();

private:
    void viewTile(int row);
    void checkTile(int row);
    void enableCompareButton();
    void showLimit(QWidget *over);

    PhotoListForm m_ui;
    QLabel *m_numLabel = nullptr;
    KvContrastWidget *m_contrast = nullptr;
    bool m_selecting = false;
    QMap<QString, QString> m_captions;
    Toast *m_toast = nullptr;
    QMap<QString, QStringList> m_photos;
    KvPhotoPreviewWidget *m_preview = nullptr;
    QString m_previewed;
    QString m_opened;
    KvPersonalPhotoListWidget *m_personal = nullptr;
    AskDlg *m_ask = nullptr;
    bool m_endedByTablet = false;
    // A close that is running: the session's end handling closes this
    // window again from inside it.
    bool m_closing = false;
};
