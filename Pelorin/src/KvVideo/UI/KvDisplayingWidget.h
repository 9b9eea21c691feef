#pragma once

#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

class ImagePpreview;
#include "KvPhotoPreviewWidget.h"
class NcFramelessHelper;
class QLabel;
class QPushButton;
class RtspStreamView;

// The display window ("实物展示"): one tablet's stream at the left, the
// captures of its pictures in a thumbnail column at the right. Each capture
// is written as a full picture and a 272 x 172 thumbnail under the lesson's
// image cache and reported through screenShot.
class KvDisplayingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KvDisplayingWidget(QWidget* parent = nullptr);
    ~KvDisplayingWidget() override;

    // Plays the address 100 ms later; another address replaces the player.
    void play(const QString& url);
    // Saves the current picture; before the first picture nothing happens.
    void capture();
    // Forgets the captures and stops the player.
    void stop();

    QString url() const { return m_url; }
    QVector<QString> captures() const { return m_captures; }
    RtspStreamView* stream() const { return m_stream; }
    ImagePpreview* previewColumn() const { return m_column; }
    KvPhotoPreviewWidget* photoPreview() const { return m_preview; }
    QPushButton* closeButton() const { return m_btnClose; }
    QPushButton* quitButton() const { return m_btnQuit; }

signals:
    void quitDisplay();
    void screenShot(QString path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void openPreview(const QString& thumb);
    void dropCapture(const QString& thumb);
    static QString fullPath(const QString& thumb);

    NcFramelessHelper* m_frameless = nullptr;
    RtspStreamView* m_stream = nullptr;
    ImagePpreview* m_column = nullptr;
    QPointer<KvPhotoPreviewWidget> m_preview;
    QLabel* m_title = nullptr;
    QPushButton* m_btnClose = nullptr;
    QPushButton* m_btnQuit = nullptr;
    QWidget* m_videoFrame = nullptr;
    QString m_url;
    QVector<QString> m_captures;
};
