#pragma once

#include <QDialog>

namespace Ui {
class AskDlg;
}

// Modal question with OK and cancel: exec() gives 1 after OK, 0 after cancel or Esc.
class AskDlg : public QDialog
{
    Q_OBJECT

public:
    explicit AskDlg(QWidget *parent = nullptr);
    ~AskDlg() override;

    // Question: an empty button text keeps the default ("确定" / "取消").
    void setInfo(const QString &text, const QString &okText = QString(),
                 const QString &cancelText = QString());
    // Notice: a button whose text is empty is hidden.
    void setNotice(const QString &text, const QString &okText = QString(),
                   const QString &cancelText = QString());

private:
    void setUp(const QString &text);

    Ui::AskDlg *ui;
};
