#pragma once

#include <QDialog>

namespace Ui {
class LoginAskDlg;
}

// A modal notice with a clickable web address and up to two buttons.
class LoginAskDlg : public QDialog
{
    Q_OBJECT
public:
    explicit LoginAskDlg(QWidget *parent = nullptr);
    ~LoginAskDlg() override;

    // An empty button text hides that button. The caller sizes and runs it.
    void setNotice(const QString &text, const QString &address, const QString &okText, const QString &cancelText);

private slots:
    void on_addressBtn_clicked();

private:
    Ui::LoginAskDlg *ui;
};
