#pragma once

#include "UserSession.h"

#include <QDialog>

class QAbstractButton;
class QRadioButton;

namespace Ui {
class KvSubjectSelectDlg;
}

// Lets a teacher with several subjects choose the subject of the lesson;
// exec() gives the index of the chosen subject in the list it was given.
class KvSubjectSelectDlg : public QDialog
{
    Q_OBJECT
public:
    explicit KvSubjectSelectDlg(QWidget *parent = nullptr);
    ~KvSubjectSelectDlg() override;

    void initDialog();
    void setSubjectList(const QList<UserSession::SubjectInfo> &subjects);

public slots:
    void slotBtnClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRadioButton *createRadioButton(const QString &name, int index, int width);

    Ui::KvSubjectSelectDlg *ui;
    QAbstractButton *m_button = nullptr;
};
