/*
 * Collects the feedback inputs, sends them through the shared ClassSession and waits for its
 * feedback signal. The confirm button guards the minimum length and the text edit the maximum, so
 * submit itself checks neither. The answer comes to outcome, which either closes the dialog or
 * leaves the inputs in place for another try.
 */
#include "KvFeedBackDlg.h"
#include "ui_KvFeedBackDlg.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "ClassSession.h"
#include "NcFramelessHelper.h"
#include "PublicUtils.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {
const int kMinLength = 5;
const int kMaxLength = 120;
} // namespace

KvFeedBackDlg::KvFeedBackDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::KvFeedBackDlg)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    // Still a dialog window: without Qt::Dialog a parent would embed it.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    m_frameless = new NcFramelessHelper(this);
    m_frameless->attachWidget(this);

    ui->textEditContent->showCounter = true;
    ui->textEditContent->setMaxLength(kMaxLength);
    ui->lineEditContact->setText(UserSession::instance()->user.username);
    // An untouched text sends no textChanged, so the button has to start disabled here.
    ui->btnConfirm->setEnabled(false);

    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &KvFeedBackDlg::submit);
    connect(ui->textEditContent, &QTextEdit::textChanged, this, [this] {
        // The length counts every character, spaces and line breaks included: four keep the button
        // disabled, five enable it.
        ui->btnConfirm->setEnabled(ui->textEditContent->toPlainText().length() >= kMinLength);
    });
    connect(ClassSession::instance(), &ClassSession::feedback, this, &KvFeedBackDlg::outcome);
}

KvFeedBackDlg::~KvFeedBackDlg()
{
    delete ui;
}

void KvFeedBackDlg::setMovable(const bool &movable)
{
    m_frameless->setMovable(movable);
}

void KvFeedBackDlg::submit()
{
    // The type is 1 while the question button is checked and 2 otherwise.
    const QJsonObject report{
        {QStringLiteral("feedbackInfo"), ui->textEditContent->toPlainText()},
        {QStringLiteral("feedbackMobile"), ui->lineEditContact->text()},
        {QStringLiteral("feedbackType"), ui->radioBtnQuestionBack->isChecked() ? 1 : 2},
        {QStringLiteral("feedbackSource"), FEEDBACK_SOURCE},
    };
    ClassSession::instance()->feedBack(QJsonDocument(report).toJson(QJsonDocument::Compact));
}

void KvFeedBackDlg::outcome(bool ok)
{
    // A late answer to a dialog the teacher already closed changes nothing.
    if (!isVisible())
        return;
    // A refusal keeps the dialog open with its text, so the user can press confirm again.
    if (ok)
        accept();
    else
        PublicUtils::showFloatTips(tr("Failed to submit feedback"), 2000, this);
}
