#pragma once

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "HttpResult.h"
#include "KvMqttStudent.h"

class KvPhotoPreviewWidget;
class QPushButton;
class QuestionAnswerItem;
class QuestionNoAnswerWidget;
class QuestionTitleItem;
class SubmissionDetailsForm;

// The result window of an objective screenshot question: one tab per
// question of the activity, one bar per answer of the current question, the
// right answer set by the teacher with its accuracy, the students of an
// answer (listed or praised), those who did not answer, and the question
// picture. Everything comes from the classroom service over HTTP.
class QuestionSubmissionDetailsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionSubmissionDetailsWidget(QWidget *parent = nullptr);
    ~QuestionSubmissionDetailsWidget() override;

    void setTitle(const QString &title);
    void setQuestionType(int type);
    void setOptionNum(int count);
    void setScreenshot(const QPixmap &picture, const QString &path);
    void setAnswerMode(int mode);
    void setStudentIds(const QStringList &ids);
    void setNoAnswerNum(int n);
    void setActyGuid(const QString &actyGuid);
    void setQuestionList(const QJsonArray &list);

    SubmissionDetailsForm *form() const { return ui; }
    QMap<QString, QuestionAnswerItem *> answerBars() const { return m_answerItems; }
    QMap<int, QuestionTitleItem *> questionTabs() const { return m_titleItems; }
    QList<QPushButton *> answerButtons() const { return m_optionButtons; }
    int currentPosition() const { return m_currentPostion; }
    QuestionNoAnswerWidget *noAnswerWindow() const { return m_noAnswerWidget; }
    QuestionNoAnswerWidget *answerStudentsWindow() const { return m_answerStudentsWidget; }
    QString picturePath() const { return m_picturePath; }

    // The file the question picture is saved to when the opener gave none or
    // it is gone: inside the application's data folder.
    static QString topicPicturePath();

signals:
    void closeDetailsWidget();
    // A statistics request was answered (shown, failed or dropped as stale).
    void statisticsAnswered();

public slots:
    void on_maxBtn_clicked();
    void on_minBtn_clicked();
    void on_closeBtn_clicked();
    void on_viewTopicBtn_clicked();
    void on_noAnswerBtn_clicked();
    void on_preBtn_clicked();
    void on_nextBtn_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Purpose { Statistics, ViewStudents, Praise, NoAnswer, SetAnswer };

    void initUI();
    void getQuestionStatistical(int qid);
    void getOptionStudents(int qid, const QString &answer, bool view);
    void getNoAnswerStudentList();
    void setRightAnswer(int qid, const QString &answer);
    void praiseStudents(int kind);
    void updateRightAnswer();
    void setAllTitlesSelected(bool selected);
    void HttpCallBack(const HttpResult &result);

    void get(const QString &path, const QString &query, Purpose purpose, int qid, const QString &answer);
    bool replyIsCurrent(const HttpResult &result) const;
    void showStatistics(const HttpResult &result);
    void showAnswerStudents(const HttpResult &result, bool view);
    void showNoAnswerStudents(const HttpResult &result);
    bool studentIds(const HttpResult &result, QStringList &ids) const;

    QuestionTitleItem *currentTab() const;
    int currentQuestionId() const;
    void selectTab(int index);
    void clearBars();
    void clearButtons();
    QPushButton *addAnswerButton(const QString &answer, int option, const QString &style, bool exclusive);
    void letterClicked();
    void judgeClicked(const QString &answer);
    // Marks the bar whose answer is right; the accuracy text of that bar, "0%" with none.
    QString markBars(const QString &right);
    void setJudgeLabel(bool anyChecked, const QString &right);
    void showAward(const QString &picture, const QString &text);

    SubmissionDetailsForm *ui = nullptr;
    QMap<QString, QuestionAnswerItem *> m_answerItems;
    QMap<int, QuestionTitleItem *> m_titleItems;
    QList<QPushButton *> m_optionButtons;
    int m_questionCount = 0;
    int m_optionCount = 0;
    int m_currentPostion = 0;
    QPixmap m_picture;
    QString m_picturePath;
    int m_questionType = 0;
    QPointer<KvPhotoPreviewWidget> m_preview;
    QuestionNoAnswerWidget *m_noAnswerWidget = nullptr;
    QuestionNoAnswerWidget *m_answerStudentsWidget = nullptr;
    QString m_acty;
    QString m_selectedAnswer;
    QList<KvMqtt::Student> m_answerStudents;
    bool m_viewStudents = true;
    const QString m_trueAnswer = QStringLiteral("A");
    const QString m_falseAnswer = QStringLiteral("B");
    QStringList m_studentIds;
    int m_answerMode = 0;
};
