/*
 * Lets the user pick one evaluation and keeps its kind, picture path and translated text. A button
 * click runs chooseEvaluation, which looks the kind up through evaluateInfo, stores the result and
 * accepts the dialog; the caller reads it with evaluateResult after an accepted exec. The lookup
 * is static, so an evaluation reported by a tablet uses the same table without a dialog.
 */
#include "KvEvaluateDlg.h"
#include "ui_KvEvaluateDlg.h"

#include <QCoreApplication>

namespace {
struct Evaluation {
    const char *text;
    int picture; // number of the large picture
};
// By kind; the kind number is what the tablets receive and report.
const Evaluation kEvaluations[] = {
    {QT_TRANSLATE_NOOP("QObject", "answer correctly"), 1},
    {QT_TRANSLATE_NOOP("QObject", "courage questions"), 4},
    {QT_TRANSLATE_NOOP("QObject", "help students"), 3},
    {QT_TRANSLATE_NOOP("QObject", "think positive"), 2},
    {QT_TRANSLATE_NOOP("QObject", "concentrate on a bit"), 6},
    {QT_TRANSLATE_NOOP("QObject", "listen carefully"), 5},
    {QT_TRANSLATE_NOOP("QObject", "that is great"), 7},
    {QT_TRANSLATE_NOOP("QObject", "keep trying"), 8},
};
const int kKinds = int(sizeof(kEvaluations) / sizeof(kEvaluations[0]));
} // namespace

KvEvaluateDlg::KvEvaluateDlg(QWidget *parent) : QDialog(parent), ui(new Ui::KvEvaluateDlg)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    // This replaces the flags, dropping Qt::Dialog: with a parent the dialog is then a child
    // widget, positioned in the parent's coordinates.
    setWindowFlags(Qt::FramelessWindowHint);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // The buttons follow the picture numbers, not the kinds.
    const struct {
        QPushButton *button;
        int kind;
    } buttons[] = {{ui->btnEvaluate1, 0}, {ui->btnEvaluate2, 3}, {ui->btnEvaluate3, 2},
                   {ui->btnEvaluate4, 1}, {ui->btnEvaluate5, 5}, {ui->btnEvaluate6, 4}};
    for (const auto &b : buttons) {
        const int kind = b.kind;
        connect(b.button, &QPushButton::clicked, this, [this, kind] { chooseEvaluation(kind); });
    }
}

KvEvaluateDlg::~KvEvaluateDlg()
{
    delete ui;
}

void KvEvaluateDlg::chooseEvaluation(int kind)
{
    m_kind = kind;
    evaluateInfo(kind, m_picture, m_text);
    accept();
}

void KvEvaluateDlg::evaluateResult(QString &picture, QString &text, int &kind) const
{
    picture = m_picture;
    text = m_text;
    kind = m_kind;
}

void KvEvaluateDlg::evaluateInfo(int kind, QString &picture, QString &text)
{
    // An unknown kind, such as -1 or 8, leaves both strings untouched; callers that pass empty
    // strings recognise it by the empty picture.
    if (kind < 0 || kind >= kKinds)
        return;
    picture = QStringLiteral(":/KvStudentList/res/evaluate/evaluate%1_big.svg").arg(kEvaluations[kind].picture);
    text = QCoreApplication::translate("QObject", kEvaluations[kind].text);
}
