#pragma once

#include <QDialog>

class NcFramelessHelper;

namespace Ui {
class KvFeedBackDlg;
}

// The teacher's problem report or feature request to the education cloud:
// a kind, a text of 5 to 120 characters and a contact, sent as one JSON
// object. Closes itself when the cloud accepts the report and stays open with
// a short notice when it does not.
class KvFeedBackDlg : public QDialog
{
    Q_OBJECT
public:
    explicit KvFeedBackDlg(QWidget *parent = nullptr);
    ~KvFeedBackDlg() override;

    void setMovable(const bool &movable);
    // Builds the feedback object from the inputs and hands it to the class
    // session; the dialog stays open until the answer comes.
    void submit();

private:
    void outcome(bool ok);

    Ui::KvFeedBackDlg *ui;
    NcFramelessHelper *m_frameless;
};
