#pragma once

#include <QDialog>
#include <QHostInfo>
#include <QVariantHash>
#include <QVariantMap>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class UpdateMain;

// The main program's new-version window ("发现新版本"): the offered
// version with size, date and notes; ignore or download, the progress, then
// the install button that hands the verified package to the engine. A failed
// download shows the retry page.
class UpdateProgramDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateProgramDialog(QWidget *parent = nullptr);

    UpdateMain *updateMain() const { return m_engine; }
    void checkUpdate(const QVariantHash &parameters);
    void showUpdateInfo(const QVariantMap &info);
    void setCloseHidden(bool hidden);
    QVariantHash parameters() const { return m_parameters; }

    // Texts of the labels for an update-info map.
    static QString sizeText(qint64 bytes);
    static QString dateText(qint64 secondsSinceEpoch);

signals:
    void startUpdate();
    void startInstall();
    void closeWidget();

public slots:
    void setNetworkConnectStatus(bool online);
    void on_ignoreBtn_clicked();
    void on_acceptBtn_clicked();
    void on_closeButton_clicked();
    void on_installBtn_clicked();
    void on_retryBtn_clicked();
    void setDownloadPercent(qint64 received, qint64 total);
    void onDownloadFinished(bool ok);
    void checkNetworkOnline();
    void lookupHostSlot(const QHostInfo &host);
    void onUpdateInfo(int size, const QString &content);

protected:
    void done(int result) override;

private:
    void buildForm();
    void startDownload();

    UpdateMain *m_engine = nullptr;
    bool m_downloaded = true;
    QVariantHash m_parameters;

    QPushButton *m_closeButton = nullptr;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QLabel *m_dateLabel = nullptr;
    QStackedWidget *m_outerStack = nullptr; // normalWidget, retryWidget
    QTextEdit *m_textEdit = nullptr;
    QStackedWidget *m_stack = nullptr; // page, page_2, page_3
    QPushButton *m_ignoreBtn = nullptr;
    QPushButton *m_acceptBtn = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_valueLabel = nullptr;
    QPushButton *m_installBtn = nullptr;
};
