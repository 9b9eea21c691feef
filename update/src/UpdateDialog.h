#pragma once

#include <QDialog>
#include <QVariantMap>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class UpdateMain;

// The updater's window for a staged update not yet applied: the new version
// and its notes, ignore (unless forced) or download, then restart, which
// hands the update over.
class UpdateDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget *parent = nullptr);

    void setUpdateInfo(const QVariantMap &info);
    UpdateMain *engine() const { return m_engine; }

public slots:
    void onDealPercent(qint64 cur, qint64 total);
    void onDownloadFinished(bool isSuccessed);
    void on_btnReboot_clicked();
    void on_btnIgnore_clicked();
    void on_btnUpdate_clicked();

private:
    void buildForm();

    QStackedWidget *m_stack = nullptr;
    QLabel *m_labelTip = nullptr;
    QLabel *m_labelVersions = nullptr;
    QTextEdit *m_textEdit = nullptr;
    QPushButton *m_btnIgnore = nullptr;
    QPushButton *m_btnUpdate = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_labelTip1 = nullptr;
    QPushButton *m_btnReboot = nullptr;
    UpdateMain *m_engine = nullptr;
    bool m_downloaded = false;
};
