#pragma once

#include <QDialog>

namespace Ui {
class KvEvaluateDlg;
}

// Six evaluation kinds as picture buttons; gives back the chosen kind with
// its large picture and text. evaluateInfo maps any of the eight kinds.
class KvEvaluateDlg : public QDialog
{
    Q_OBJECT
public:
    explicit KvEvaluateDlg(QWidget *parent = nullptr);
    ~KvEvaluateDlg() override;

    void chooseEvaluation(int kind);
    void evaluateResult(QString &picture, QString &text, int &kind) const;
    static void evaluateInfo(int kind, QString &picture, QString &text);

private:
    Ui::KvEvaluateDlg *ui;
    QString m_text;
    QString m_picture;
    int m_kind = 0;
};
