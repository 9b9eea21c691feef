/*
 * Fills a frameless, application-modal notice whose address button opens the shown address and
 * whose two other buttons end the dialog as accepted or rejected.
 */
#include "LoginAskDlg.h"
#include "ui_LoginAskDlg.h"

#include <QDesktopServices>
#include <QUrl>

#include "KvBorderShadow.h"

LoginAskDlg::LoginAskDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::LoginAskDlg)
{
    ui->setupUi(this);
    // Created without a parent because install() makes the dialog its parent, so the destructor
    // has nothing to delete for it.
    auto *shadow = new KvBorderShadow();
    shadow->setRoundness(4);
    shadow->install(this);
}

LoginAskDlg::~LoginAskDlg()
{
    delete ui;
}

void LoginAskDlg::setNotice(const QString &text, const QString &address, const QString &okText,
                            const QString &cancelText)
{
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->addressBtn->setText(address);
    ui->label->setText(text);
    // A second setNotice() call finds these connections in place, and UniqueConnection keeps it
    // from adding duplicates.
    connect(ui->okBtn, &QPushButton::clicked, this, &QDialog::accept, Qt::UniqueConnection);
    connect(ui->cancelBtn, &QPushButton::clicked, this, &QDialog::reject, Qt::UniqueConnection);
    if (!okText.isEmpty())
        ui->okBtn->setText(okText);
    ui->okBtn->setVisible(!okText.isEmpty());
    if (!cancelText.isEmpty())
        ui->cancelBtn->setText(cancelText);
    ui->cancelBtn->setVisible(!cancelText.isEmpty());
}

void LoginAskDlg::on_addressBtn_clicked()
{
    QDesktopServices::openUrl(QUrl(ui->addressBtn->text()));
    // Opening the address ends the dialog with the same result as the OK button.
    accept();
}
