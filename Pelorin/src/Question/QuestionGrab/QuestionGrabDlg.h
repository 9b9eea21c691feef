#pragma once

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

#include "HttpFileResult.h"
#include "HttpResult.h"
#include "KvMqttStudent.h"
#include "ShadowDialog.h"
#include "SubmissionCounter.h"

class MqttMsgProtocol;
class ButtonStyle;
class GrabDialogForm;
class KvPhotoPreviewWidget;
class KvScreenshotWidget;
class QuestionBeginAnswerWidget;
class QuestionDesignatedAnswerWidget;
class QuestionRaiseHandWidget;
class QuestionRandomAnswerWidget;
class QuestionRushAnswerWidget;
class QuestionSubjectiveAllAnswerWidget;
class QuestionSubjectiveDetailsWidget;
class QuestionSubmissionDetailsWidget;
class Toast;

// The screenshot question dialog and its flow: the teacher sets type, count,
// options and answer mode and selects a screen region; the picture is
// uploaded, the answer mode picks who answers, the activity is created and
// sent to the tablets, the answering panel counts the submissions and the
// results open when answering ends. The dialog owns every window of the
// tool. It also holds what all windows of the question tools share: the
// question-type and answer-mode codes with their titles and the one picture
// preview window of the process.
class QuestionGrabDlg : public ShadowDialog
{
    Q_OBJECT
public:
    // Question types as sent to the server and the tablets.
    enum QuestionType { SingleChoice = 0, MultipleChoice = 1, Judge = 2, Subjective = 3 };
    // Who answers a question.
    enum AnswerMode { AllAnswer = 0, DesignatedAnswer = 1, RaiseAnswer = 2, RandomAnswer = 3, RushAnswer = 4 };

    // Untranslated keys ("single_choice", "all_answers", ...); empty for an
    // unknown code.
    static QString typeKey(int type);
    static QString modeKey(int mode);
    // The keys translated in this class's context.
    static QString typeText(int type);
    static QString modeText(int mode);
    // The title of a question: type text + "-" + mode text (单选-全体答题).
    static QString questionTitle(int type, int mode);

    // The preview window shared by the result windows, made without parent on
    // first use. Whoever deletes it clears the pointer, so the next call makes
    // a new one.
    static KvPhotoPreviewWidget *sharedPreview();
    // Deletes the shared preview window when there is one.
    static void deleteSharedPreview();

    // Time the grab waits for the dialog and the toolbar to leave the screen
    // and the windows beneath to repaint.
    static int grabDelayMsecs;

    explicit QuestionGrabDlg(QWidget *parent = nullptr);
    ~QuestionGrabDlg() override;

    // Creates the owned windows and makes every connection; once, after the constructor.
    void initUI();
    // The toolbar the dialog hides while grabbing and where its popups go
    // (popupRect: a rectangle of the size, centred on the toolbar's height).
    void setToolBar(QWidget *toolBar, std::function<QRect(const QSize &)> popupRect);

    QString questionTitle() const;
    // The option count while the option row is shown, else 0.
    int optionCount() const;
    int questionType() const { return m_questionType; }
    int answerMode() const { return m_answerMode; }
    int optionSetting() const { return m_optionCount; }
    bool isQuestionRunning() const { return m_questionRunning; }
    QString pictureFolder() const;
    QString picturePath() const { return m_picturePath; }
    QString activityId() const { return m_actyGuid; }
    QStringList submittedStudents() const { return m_counter.submitted(); }
    QStringList unansweredStudents() const;

    void deleteScreenSave();
    void uploadFiles(const QStringList &files);
    void uploadFileCallback(const HttpFileResult &result);

    // The flow.
    void startQuestionGrab();
    void endQuestionGrab();
    void endAnswerModes();
    void beginAnswerMode();
    void stopQuestionGrab();
    void showAnswerResult();
    void showRushResult();

    GrabDialogForm *form() const { return ui; }
    KvScreenshotWidget *screenshotWidget() const { return m_screenshot; }
    QuestionBeginAnswerWidget *answerPanel() const { return m_beginAnswer; }
    QuestionSubmissionDetailsWidget *objectiveResults() const { return m_details; }
    QuestionSubjectiveDetailsWidget *subjectiveDetails() const { return m_subjectiveDetails; }
    QuestionSubjectiveAllAnswerWidget *subjectiveAll() const { return m_subjectiveAll; }
    QuestionRushAnswerWidget *rushWindow() const;
    QuestionRaiseHandWidget *raiseWindow() const { return m_raise; }
    QuestionDesignatedAnswerWidget *designatedWindow() const { return m_designated; }
    QuestionRandomAnswerWidget *randomWindow() const { return m_random; }
    Toast *toast() const { return m_toast; }

signals:
    void questionGrabStatus(bool running);
    void loginConflict();

public slots:
    void getQuestionUrl();
    void initiateQuestionGrabData(const QStringList &studentList);
    void sendQuestionGrabData();
    void receive_mqttMsg(const QString &topic, const MqttMsgProtocol &message, const QString &msg);
    void endRaiseQuestionGrabData();
    void endRushQuestionGrabData();
    void getQuestionList();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void prepareResultWindow();
    void showPendingResults();
    void buildConnects();
    void startScreenshot();
    void grabScreen();
    void screenOk(bool ok);
    void screenLeft();
    void uploadFailed(const char *why);
    void HttpCallBack(const HttpResult &result);
    void createAnswered(const HttpResult &result);
    void abandon();
    void showToolBar(bool shown);
    void placePopup(QWidget *window);
    void showObjectiveResults(int noAnswer, bool withStudents);
    QList<KvMqtt::Student> randomCandidates() const;
    QStringList addressedStudents();
    void setTypeFromButton(int type, bool checked);

    GrabDialogForm *ui = nullptr;
    KvScreenshotWidget *m_screenshot = nullptr;
    int m_questionType = 0;
    int m_answerMode = 0;
    QuestionBeginAnswerWidget *m_beginAnswer = nullptr;
    QuestionSubmissionDetailsWidget *m_details = nullptr;
    QuestionSubjectiveDetailsWidget *m_subjectiveDetails = nullptr;
    QuestionSubjectiveAllAnswerWidget *m_subjectiveAll = nullptr;
    QPointer<QuestionRushAnswerWidget> m_rush;
    QuestionRaiseHandWidget *m_raise = nullptr;
    QuestionDesignatedAnswerWidget *m_designated = nullptr;
    QuestionRandomAnswerWidget *m_random = nullptr;
    int m_optionCount = 2;
    QPixmap m_picture;
    QString m_picturePath;
    bool m_questionRunning = false;
    QString m_convertPath;
    QString m_fileName;
    QString m_fileAccPath;
    QString m_questionUrl;
    QString m_actyGuid;
    SubmissionCounter m_counter;
    Toast *m_toast = nullptr;
    QList<ButtonStyle *> m_styles;

    // Which question a reply belongs to: raised at every start and abandon.
    int m_questionSerial = 0;
    bool m_uploading = false;
    // The question list was asked for and has not answered yet; the
    // objective results window waits for it and the first statistics to
    // show (showPendingResults).
    bool m_listPending = false;
    bool m_resultsWaiting = false;
    QPointer<QWidget> m_toolBar;
    std::function<QRect(const QSize &)> m_popupRect;
};
