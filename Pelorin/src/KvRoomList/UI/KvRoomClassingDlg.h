#pragma once

#include <QDialog>
#include <QJsonArray>

namespace Ui {
class KvRoomClassingDlg;
}

// Tells the teacher that chosen classes are in a lesson elsewhere and who
// holds each of them, from the entries of a canselect answer.
class KvRoomClassingDlg : public QDialog
{
    Q_OBJECT
public:
    explicit KvRoomClassingDlg(QWidget *parent = nullptr);
    ~KvRoomClassingDlg() override;

    void setClassingInfo(const QJsonArray &entries);

private:
    void fillClassingList(const QJsonArray &entries);

    Ui::KvRoomClassingDlg *ui;
};
