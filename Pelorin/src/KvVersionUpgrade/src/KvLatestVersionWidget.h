#pragma once

#include <QDialog>

class QLabel;

// "已经是最新版本": the running version and its build date, closed with
// its close button or "我知道了".
class KvLatestVersionWidget : public QDialog
{
    Q_OBJECT
public:
    explicit KvLatestVersionWidget(QWidget *parent = nullptr);

    // "  1.0.9" for "1.0.9.0"; empty for a version of fewer than three parts.
    static QString versionText(const QString &version);

signals:
    void closeLatestVersionWidget();

public slots:
    void on_closeBtn_clicked();
    void on_knowBtn_clicked();

protected:
    void done(int result) override;
};
