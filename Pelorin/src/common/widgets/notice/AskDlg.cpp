#include "AskDlg.h"

#include "ui_AskDlg.h"

namespace {
constexpr int kHeight = 220;
}

AskDlg::AskDlg(QWidget *parent) : QDialog(parent), ui(new Ui::AskDlg)
{
    ui->setupUi(this);
}

AskDlg::~AskDlg()
{
    delete ui;
}

void AskDlg::setUp(const QString &text)
{
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->label->setText(text);
    // A long question wraps (the form's word wrap) within the dialog's
    // width; the dialog grows downwards only when the lines need more room.
    setFixedSize(width(), qMax(kHeight, layout()->totalHeightForWidth(width())));
    // UniqueConnection: a second set-up must not accept or reject twice
    connect(ui->okBtn, &QPushButton::clicked, this, &QDialog::accept, Qt::UniqueConnection);
    connect(ui->cancelBtn, &QPushButton::clicked, this, &QDialog::reject, Qt::UniqueConnection);
}

void AskDlg::setInfo(const QString &text, const QString &okText, const QString &cancelText)
{
    setUp(text);
    if (!okText.isEmpty())
        ui->okBtn->setText(okText);
    if (!cancelText.isEmpty())
        ui->cancelBtn->setText(cancelText);
}

void AskDlg::setNotice(const QString &text, const QString &okText, const QString &cancelText)
{
    setUp(text);
    if (okText.isEmpty())
        ui->okBtn->hide();
    else
        ui->okBtn->setText(okText);
    if (cancelText.isEmpty())
        ui->cancelBtn->hide();
    else
        ui->cancelBtn->setText(cancelText);
}
