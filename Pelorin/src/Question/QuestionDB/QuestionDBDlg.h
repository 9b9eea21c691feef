#pragma once

#include <QJsonArray>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include "HttpResult.h"
#include "ShadowDialog.h"
#include "SubmissionCounter.h"

class MqttMsgProtocol;
class QPushButton;
class QuestionBeginAnswerWidget;
class QuestionDesignatedAnswerWidget;
class QuestionRaiseHandWidget;
class QuestionRandomAnswerWidget;
class QuestionRushAnswerWidget;
class QuestionWeb;
class Toast;

// The question bank tool: the teacher picks an answer mode and opens the own
// question bank or the online selection as a web page; the page sends the
// chosen questions, the mode's window picks who answers, the activity is
// created and announced to the tablets, the answering panel counts the
// submissions and the page's analysis closes the round.
class QuestionDBDlg : public ShadowDialog
{
    Q_OBJECT
public:
    explicit QuestionDBDlg(QWidget *parent = nullptr);
    ~QuestionDBDlg() override;

    void initConnect();
    void startDBQuestion();
    void stopDBQuestion();

    int answerMode() const;
    QString answerModeTitle() const;
    bool running() const { return m_running; }

    QuestionWeb *webWindow() const;
    QuestionWeb *compareWindow() const;
    QuestionBeginAnswerWidget *answerPanel() const;
    QuestionDesignatedAnswerWidget *designatedWindow() const;
    QuestionRaiseHandWidget *raiseWindow() const;
    QuestionRandomAnswerWidget *randomWindow() const;
    QuestionRushAnswerWidget *rushWindow() const;
    QString actyGuid() const { return m_actyGuid; }
    QStringList submissions() const { return m_counter.submitted(); }
    Toast *toast() const { return m_toast; }

    // Form.
    QPushButton *closeBtn = nullptr;
    QPushButton *allBtn = nullptr;
    QPushButton *appointBtn = nullptr;
    QPushButton *randomBtn = nullptr;
    QPushButton *rushBtn = nullptr;
    QPushButton *raiseBtn = nullptr;
    QPushButton *myDBBtn = nullptr;
    QPushButton *onLineBtn = nullptr;

    // How long "compare" shows its start page before the address; tests
    // shorten it.
    static int compareDelayMs;

signals:
    void sigStatusChanged(bool bStart);

public slots:
    void slotOnLineDb();
    void slotMyDb();
    void slotRcvWebMsg(QString method, QVariantList args);
    void slotRcvMqttMsg(const QString &topic, const MqttMsgProtocol &envelope, const QString &msg);
    void slotQuestionSelClicked();

private:
    void setupForm();
    void resetSession();
    void openPage(const QString &title, const QString &address);
    void createWebPage();
    void sendQuestions(const QVariantList &args);
    void compare(const QVariantList &args);
    void createBankActivity(const QStringList &studentIds);
    void httpResultCallBack(const HttpResult &result);
    void showAnalysis();
    void countSubmission(const QString &uuid);
    void publishBankMessage(const QString &type, const QString &action, QJsonObject data = QJsonObject());
    QPushButton *modeButton(int mode) const;

    QPointer<QuestionWeb> m_web;
    QPointer<QuestionWeb> m_compareWeb;
    QPointer<QuestionRaiseHandWidget> m_raise;
    QPointer<QuestionRandomAnswerWidget> m_random;
    QPointer<QuestionRushAnswerWidget> m_rush;
    QPointer<QuestionDesignatedAnswerWidget> m_designated;
    QPointer<QuestionBeginAnswerWidget> m_panel;
    QString m_method;
    QVariantList m_args;
    QString m_actyGuid;
    SubmissionCounter m_counter;
    QStringList m_activityStudents;
    int m_lastMode = 0;

    QJsonArray m_questionIds;
    // Which sending a create reply belongs to; a new sending and the stop move it on.
    int m_sending = 0;
    bool m_running = false;
    bool m_stopping = false;
    Toast *m_toast = nullptr;
};
