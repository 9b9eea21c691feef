// The question flow of QuestionGrabDlg: from the stored picture to the
// results, and the operations the toolbar calls.
#include "QuestionGrabDlg.h"

#include <QCloseEvent>
#include <QDebug>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include "ClassSession.h"
#include "CompactJson.h"
#include "HttpSession.h"
#include "KvNetworkManager.h"
#include "MqttMsgProtocol.h"
#include "ProtocolKeywords.h"
#include "QuestionBeginAnswerWidget.h"
#include "QuestionDesignatedAnswerWidget.h"
#include "QuestionGrabMessages.h"
#include "QuestionRaiseHandWidget.h"
#include "QuestionRandomAnswerWidget.h"
#include "QuestionRushAnswerWidget.h"
#include "QuestionSubjectiveAllAnswerWidget.h"
#include "QuestionSubjectiveDetailsWidget.h"
#include "QuestionSubmissionDetailsWidget.h"
#include "GrabDialogForm.h"
#include "SpinBox.h"
#include "Toast.h"
#include "UserSession.h"

#include <QRadioButton>
#include <QToolButton>

namespace {

// HttpCallBack tells replies apart by comparing their path with these two constants, so requests
// must be sent with exactly these strings.
const QString kPathCreate = QStringLiteral("/classroom/v1/imageques/create");
const QString kPathQuestionList = QStringLiteral("/classroom/v1/imageques/queslist");
// How long the objective results window waits for the question list and
// the first question's statistics before it shows without them.
constexpr int kResultsWaitMs = 300;
// Repeats QuestionGrabDlg::Subjective and must keep the same value.
constexpr int kSubjective = 3;

QJsonArray stringArray(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace

// ---- opening and closing -------------------------------------------------------

void QuestionGrabDlg::startQuestionGrab()
{
    // Until this is set, receive_mqttMsg drops everything the tablets send.
    m_questionRunning = true;
    // Each request carries this number. A creation sent under 3 and answered after the next start,
    // when it is 4, is recognised as old.
    ++m_questionSerial;
    // Left set, these two flags would let the previous question delay or open the results window
    // of this one.
    m_listPending = false;
    m_resultsWaiting = false;
    ui->singleBtn->setChecked(true);
    ui->radioButton_2->setChecked(true);
    ui->allBtn->setChecked(true);
    ui->SpinWidget->setRange(1, 99);
    // A button that is already checked emits no toggled signal, so the members are set directly as
    // well and must agree with the buttons checked above.
    m_questionType = SingleChoice;
    m_answerMode = AllAnswer;
    m_optionCount = 2;
    // The last question's activity and address stay until the next creation
    // answer replaces them.
    m_counter.reset(true, {});
    // A saved picture lasts until the next start and not just to the end of its question, because
    // the result windows are given its path.
    deleteScreenSave();
    QuestionGrabMessages::publish(TYPE_QUESTION, ACTION_START);
}

// Gives a question up, unlike stopQuestionGrab, which ends the answering and goes on to the
// results: this one sends ACTION_END, moves the serial on and asks for no question list.
void QuestionGrabDlg::endQuestionGrab()
{
    m_questionRunning = false;
    ++m_questionSerial; // replies of the abandoned question are dropped
    QuestionGrabMessages::publish(TYPE_QUESTION, ACTION_END);
    emit questionGrabStatus(false);
}

void QuestionGrabDlg::endAnswerModes()
{
    // Only these two modes announce a start of their own to the tablets in beginAnswerMode, so
    // only they have one to end.
    if (m_answerMode == RaiseAnswer)
        endRaiseQuestionGrabData();
    else if (m_answerMode == RushAnswer)
        endRushQuestionGrabData();
}

void QuestionGrabDlg::closeEvent(QCloseEvent *event)
{
    // Closing the dialog only reports the status here; it does not itself publish an end or move
    // the serial on.
    emit questionGrabStatus(false);
    ShadowDialog::closeEvent(event);
}

// Runs when a mode window is closed instead of confirmed. A creation request already sent is then
// dropped when its answer comes, since endQuestionGrab has moved the serial on.
void QuestionGrabDlg::abandon()
{
    endQuestionGrab();
    emit questionGrabStatus(false);
}

// ---- answer modes --------------------------------------------------------------------

QList<KvMqtt::Student> QuestionGrabDlg::randomCandidates() const
{
    UserSession *users = UserSession::instance();
    // In mode 0 the draw is among the students online; otherwise it is among the full lists of the
    // selected classes, online or not.
    if (ClassSession::instance()->mode == 0)
        return users->onlineStudents();
    QList<KvMqtt::Student> list;
    for (const ClassInfo &c : ClassSession::instance()->selectedClasses())
        list += users->classStudents(c.classId());
    return list;
}

// Opens the window that decides who answers, or goes straight to the creation when everyone does.
// Each window is made and connected on first use and then reused, so its signals are connected
// just once and a second question does not run the slots twice.
void QuestionGrabDlg::beginAnswerMode()
{
    switch (m_answerMode) {
    case RushAnswer:
        QuestionGrabMessages::publish(TYPE_RACE, ACTION_START);
        // Null on first use and again after a rush answer has come in, because receive_mqttMsg
        // discards the window then.
        if (!m_rush) {
            m_rush = new QuestionRushAnswerWidget(nullptr);
            connect(m_rush, &QuestionRushAnswerWidget::endRushAnswerQuestion, this, &QuestionGrabDlg::showRushResult);
            // The race is ended before the question is given up, so the tablets get both ends in
            // that order.
            connect(m_rush, &QuestionRushAnswerWidget::closeRushAnswerQuestion, this, [this] {
                endRushQuestionGrabData();
                abandon();
            });
        }
        placePopup(m_rush);
        m_rush->setTitle(questionTitle());
        m_rush->show();
        break;
    case RaiseAnswer:
        QuestionGrabMessages::publish(TYPE_RAISE, ACTION_START);
        if (!m_raise) {
            m_raise = new QuestionRaiseHandWidget(nullptr);
            // The raise window's begin signal leads to getQuestionUrl, which reads the raised
            // hands through addressedStudents.
            connect(m_raise, &QuestionRaiseHandWidget::beginRaiseQuestion, this, &QuestionGrabDlg::getQuestionUrl);
            connect(m_raise, &QuestionRaiseHandWidget::endRaiseQuestion, this, [this] {
                endRaiseQuestionGrabData();
                abandon();
            });
        }
        m_raise->setTitle(questionTitle());
        m_raise->show();
        break;
    case DesignatedAnswer:
        if (!m_designated) {
            m_designated = new QuestionDesignatedAnswerWidget(nullptr);
            connect(m_designated, &QuestionDesignatedAnswerWidget::designatedFinished, this, &QuestionGrabDlg::getQuestionUrl);
            connect(m_designated, &QuestionDesignatedAnswerWidget::closeDesignatedAnswer, this, &QuestionGrabDlg::abandon);
        }
        m_designated->show();
        break;
    case RandomAnswer:
        if (!m_random) {
            m_random = new QuestionRandomAnswerWidget(nullptr);
            connect(m_random, &QuestionRandomAnswerWidget::beginAnswer, this, &QuestionGrabDlg::getQuestionUrl);
            connect(m_random, &QuestionRandomAnswerWidget::closeAnswer, this, &QuestionGrabDlg::abandon);
        }
        // Filled at every opening, not just at creation, because the students online and the
        // selected classes can change between questions.
        m_random->setStudents(randomCandidates());
        m_random->setTitle(questionTitle());
        m_random->show();
        break;
    // The all-answer mode needs no choice of students, so the activity is created at once.
    default:
        getQuestionUrl();
        break;
    }
}

// The ids that may answer, read from the window of the current mode. An empty list in the
// all-answer mode means the whole class, not nobody.
QStringList QuestionGrabDlg::addressedStudents()
{
    switch (m_answerMode) {
    case DesignatedAnswer:
        return m_designated ? m_designated->getSelectedStudents() : QStringList();
    case RaiseAnswer:
        // Not a plain getter: asking for the list in raise mode also tells the tablets that
        // raising hands is over. It is asked for once for the creation request and again for the
        // message to the tablets.
        endRaiseQuestionGrabData();
        return m_raise ? m_raise->getRaiseList() : QStringList();
    case RandomAnswer:
        return m_random ? m_random->getSelectedStudents() : QStringList();
    case RushAnswer:
        // The list has exactly one entry. receive_mqttMsg stores the winner in the window before
        // it starts the creation, so the entry is filled by then.
        return m_rush ? QStringList{m_rush->getRushStudent()} : QStringList();
    default:
        return QStringList();
    }
}

void QuestionGrabDlg::getQuestionUrl()
{
    initiateQuestionGrabData(addressedStudents());
}

// ---- activity ------------------------------------------------------------------------

void QuestionGrabDlg::initiateQuestionGrabData(const QStringList &studentList)
{
    // An array with one entry, because the question has one picture.
    const QJsonArray files{QJsonObject{{QStringLiteral("filepath"), m_fileAccPath},
                                       {QStringLiteral("convert_path"), m_convertPath},
                                       {QStringLiteral("file_name"), m_fileName}}};
    // The body is a form whose values are text, so the files and the student ids are packed into
    // it as compact JSON strings.
    const QByteArray body = HttpSession::formBody({
        {QStringLiteral("uid"), UserSession::instance()->user.uuid},
        {QStringLiteral("courseguid"), ClassSession::instance()->courseGuid},
        {QStringLiteral("qtype"), QString::number(m_questionType)},
        {QStringLiteral("qanstype"), QString::number(m_answerMode)},
        {QStringLiteral("qcount"), QString::number(ui->SpinWidget->value())},
        {QStringLiteral("qSelectCount"), QString::number(m_optionCount)},
        {QStringLiteral("actylocal"), QString::number(ClassSession::instance()->mode)},
        {QStringLiteral("files"), compactJson(files)},
        {QStringLiteral("studentids"), compactJson(stringArray(studentList))},
    });
    qInfo() << "init ================" << body;
    // The reply may come after the dialog is gone; the guarded pointer then makes the callback do
    // nothing.
    QPointer<QuestionGrabDlg> self(this);
    KvNetworkManager::instance()->httpPost2(
        HttpSession::instance()->baseUrl(), kPathCreate, body,
        [self](const HttpResult &result) {
            if (self)
                self->HttpCallBack(result);
        },
        QJsonObject{{QStringLiteral("serial"), m_questionSerial}});
}

void QuestionGrabDlg::getQuestionList()
{
    // m_listPending stays false here, so the objective results do not wait for a reply that will
    // never come.
    if (m_actyGuid.isEmpty()) {
        qInfo() << "no activity: no question list asked for";
        return;
    }
    // showObjectiveResults reads this flag to decide between showing at once and waiting, so the
    // list must be asked for before the results are prepared.
    m_listPending = true;
    QPointer<QuestionGrabDlg> self(this);
    KvNetworkManager::instance()->httpGet(
        kPathQuestionList, QString::fromLatin1(HttpSession::formBody({{QStringLiteral("actyguid"), m_actyGuid}})),
        [self](const HttpResult &result) {
            if (self)
                self->HttpCallBack(result);
        },
        QString(), QJsonObject{{QStringLiteral("serial"), m_questionSerial}}, HttpSession::instance()->baseUrl());
}

void QuestionGrabDlg::HttpCallBack(const HttpResult &result)
{
    qInfo() << "httpCallBack===============" << result.path << result.httpStatus << result.code;
    // The serial sent with the request comes back in userData. If it differs from the current one,
    // the question was abandoned or a new one was started meanwhile. A missing serial reads as 0,
    // which no longer matches after the first start.
    const bool current = result.userData.toObject().value(QStringLiteral("serial")).toInt() == m_questionSerial;
    if (result.path == kPathCreate) {
        if (!current) {
            qInfo() << "creation of an abandoned question answered: dropped";
            return;
        }
        createAnswered(result);
    } else if (result.path == kPathQuestionList) {
        if (!current) {
            qInfo() << "question list of an earlier question dropped";
            return;
        }
        // Cleared on failure too, so results opened later do not wait for this list.
        m_listPending = false;
        if (result.httpStatus != 200 || result.code != 200 || result.dataType != 2) {
            qWarning() << "question list not received:" << result.httpStatus << result.code << result.msg;
            // Without a list there will be no statistics to wait for, so a waiting window is shown
            // as it is.
            showPendingResults();
        } else if (m_questionType != kSubjective) {
            // A waiting window is now shown by the statisticsAnswered signal or, at the latest, by
            // the timer in showObjectiveResults.
            m_details->setQuestionList(result.dataArray);
            // With a question, the window waits for its statistics too.
            if (result.dataArray.isEmpty())
                showPendingResults();
        }
    }
}

// Both values are needed: the address goes to the tablets, and the activity id identifies the
// question in the list request and the result windows. If either is empty, the creation counts as
// failed even with codes of 200.
void QuestionGrabDlg::createAnswered(const HttpResult &result)
{
    const QString url = result.data.value(QStringLiteral("url")).toString();
    const QString acty = result.data.value(QStringLiteral("acty_guid")).toString();
    if (result.httpStatus != 200 || result.code != 200 || url.isEmpty() || acty.isEmpty()) {
        qWarning() << "the question activity was not created:" << result.httpStatus << result.code << result.msg
                   << result.errorMsg;
        show();
        m_toast->showTip(tr("The question was not sent"), 0, this);
        return;
    }
    m_questionUrl = url;
    m_actyGuid = acty;
    // These two windows get the id now, before the first answer; m_subjectiveDetails gets it when
    // a rush answer arrives.
    m_details->setActyGuid(acty);
    m_subjectiveAll->setActyGuid(acty);
    sendQuestionGrabData();
    qInfo() << "code ==200" << m_questionUrl;
}

void QuestionGrabDlg::sendQuestionGrabData()
{
    const int joined = UserSession::instance()->onlineStudents().size();
    // The panel expects all students online unless a mode below narrows it: with 30 online and 4
    // ticked, the total becomes 4.
    m_beginAnswer->setTotalNum(joined);
    QStringList addressed;
    if (m_answerMode != AllAnswer) {
        addressed = addressedStudents();
        if (m_answerMode != RushAnswer)
            m_beginAnswer->setTotalNum(addressed.size());
    }
    qInfo() << "studentid =================" << addressed;
    // Set before the message goes out, so that each submission is judged against this question's
    // students and not the last one's.
    m_counter.reset(m_answerMode == AllAnswer, addressed);
    QuestionGrabMessages::publish(TYPE_QUESTION, ACTION_SEND,
                                  {{QStringLiteral("qtype"), QString::number(m_questionType)},
                                   {QStringLiteral("qnum"), QString::number(ui->SpinWidget->value())},
                                   {QStringLiteral("onum"), QString::number(m_optionCount)},
                                   {QStringLiteral("atype"), QString::number(m_answerMode)},
                                   {QStringLiteral("url"), m_questionUrl},
                                   {QStringLiteral("questionid"), m_actyGuid},
                                   {QStringLiteral("studentid"), stringArray(addressed)}});
    // A rush question has no answering panel: the rush window stays open until the one student
    // submits.
    if (m_answerMode == RushAnswer)
        return;
    m_beginAnswer->setWindowTitle(questionTitle());
    m_beginAnswer->setTitle(questionTitle());
    // The panel is reused, so the count of the last question is cleared before it shows.
    m_beginAnswer->setSubmitNum(0);
    placePopup(m_beginAnswer);
    m_beginAnswer->show();
    m_beginAnswer->start();
    qInfo() << "start============================>";
    prepareResultWindow();
}

void QuestionGrabDlg::prepareResultWindow()
{
    // The results window is styled and given its native window while the
    // class answers (once the panel is painted), not in the frame after the
    // last answer, when the statistics' requests wait for the GUI thread.
    QWidget *result = m_questionType == kSubjective ? static_cast<QWidget *>(m_subjectiveAll)
                                                    : static_cast<QWidget *>(m_details);
    // Passing the window as context cancels the call if the window is deleted first.
    QTimer::singleShot(0, result, [result] {
        result->ensurePolished();
        result->winId();
    });
}

// ---- tablets -------------------------------------------------------------------------

void QuestionGrabDlg::receive_mqttMsg(const QString &topic, const MqttMsgProtocol &message, const QString &)
{
    // Messages count only while a question runs and only on the command topic of this teacher, so
    // submissions after stopQuestionGrab are ignored.
    if (!m_questionRunning || topic != TOPIC_CMD + UserSession::instance()->user.uuid)
        return;
    const QString type = message.type();
    const QString action = message.action();
    const bool raise = type == TYPE_RAISE && action == ACTION_SEND;
    const bool race = type == TYPE_RACE && action == ACTION_SEND;
    const bool submit = type == TYPE_QUESTION && action == ACTION_SUBMIT;
    if (!raise && !race && !submit)
        return;
    const QString student = message.dataValue(QStringLiteral("studentid")).toString();
    // An empty id must not get through: in the rush window it stands for "nobody yet", and the
    // race would stay open after being won.
    if (student.isEmpty()) {
        qWarning() << type << action << "without a student id dropped";
        return;
    }
    if (raise) {
        // The window exists only once the raise mode has been used.
        if (m_raise)
            m_raise->addRaiseStudent(student);
        return;
    }
    if (race) {
        // The first message wins. Later ones find a student already set and are dropped.
        if (m_rush && m_rush->getRushStudent().isEmpty()) {
            // Must come first: the end message below names this student, and getQuestionUrl reads
            // the id as the only one who may answer.
            m_rush->setRushStudent(student);
            endRushQuestionGrabData();
            getQuestionUrl();
        }
        return;
    }
    if (!m_counter.add(student)) {
        qInfo() << "submission of" << student << "not counted (repeated or not asked)";
        return;
    }
    if (m_answerMode == RushAnswer) {
        if (QuestionRushAnswerWidget *rush = m_rush) {
            rush->close(); // its end signal shows the rush results
            // The pointer is cleared by hand because the QPointer turns null only when the
            // deferred deletion runs; until then beginAnswerMode would reuse a window about to
            // vanish.
            rush->deleteLater();
            m_rush = nullptr;
        }
        stopQuestionGrab();
        if (m_questionType == kSubjective) {
            m_subjectiveDetails->setWindowTitle(questionTitle());
            m_subjectiveDetails->setTopicImage(m_picture, m_picturePath);
            m_subjectiveDetails->setActyGuid(m_actyGuid);
            m_subjectiveDetails->setStudentId(student);
            m_subjectiveDetails->show();
        } else {
            // -1 leaves the window's number of missing answers alone, and false leaves its student
            // list alone.
            showObjectiveResults(-1, false);
        }
        return;
    }
    m_beginAnswer->setSubmitNum(m_counter.count());
    // Asked after setSubmitNum so that this submission is included. When nobody is missing any
    // more, the answering ends without the teacher.
    if (m_beginAnswer->noAnswerNum() == 0)
        m_beginAnswer->passiveEndAnswer();
}

void QuestionGrabDlg::endRaiseQuestionGrabData()
{
    QuestionGrabMessages::publish(TYPE_RAISE, ACTION_END);
}

void QuestionGrabDlg::endRushQuestionGrabData()
{
    // The message names the winner held by the window, so without a window there is nothing to
    // send. If the race ends before anyone wins, the id is empty.
    if (!m_rush)
        return;
    QuestionGrabMessages::publish(TYPE_RACE, ACTION_END, {{QStringLiteral("studentid"), m_rush->getRushStudent()}});
}

// ---- results --------------------------------------------------------------------------

void QuestionGrabDlg::stopQuestionGrab()
{
    // Cleared first, so submissions that arrive from here on no longer change the count the
    // results are built from.
    m_questionRunning = false;
    QuestionGrabMessages::publish(TYPE_QUESTION, ACTION_STOP);
    // The serial is not raised here, so the list still counts as belonging to this question when
    // it arrives.
    getQuestionList();
}

void QuestionGrabDlg::showObjectiveResults(int noAnswer, bool withStudents)
{
    m_details->setWindowTitle(questionTitle());
    m_details->setTitle(questionTitle());
    m_details->setQuestionType(m_questionType);
    m_details->setOptionNum(optionCount());
    m_details->setScreenshot(m_picture, m_picturePath);
    m_details->setAnswerMode(m_answerMode);
    // Rush results pass false, because there the question went to a single student.
    if (withStudents)
        m_details->setStudentIds(unansweredStudents());
    // Zero is a real value, everybody answered; only a negative number means "do not set".
    if (noAnswer >= 0)
        m_details->setNoAnswerNum(noAnswer);
    // The window shows with its question tabs and the first question's bars,
    // once the question list and those statistics are in (or failed), at the
    // latest after kResultsWaitMs: shown at once, its first paints would hold
    // both replies behind them, and it would be painted twice.
    if (!m_listPending) {
        m_details->show();
        return;
    }
    m_resultsWaiting = true;
    // The timer keeps the serial of its own question. If another one starts within the wait, the
    // numbers differ and the old timer does not open the window early.
    const int serial = m_questionSerial;
    QTimer::singleShot(kResultsWaitMs, this, [this, serial] {
        if (serial == m_questionSerial)
            showPendingResults();
    });
}

void QuestionGrabDlg::showPendingResults()
{
    // The list reply, the statistics and the timer all lead here. The first to arrive shows the
    // window and clears the flag; the others find it cleared and return.
    if (!m_resultsWaiting)
        return;
    m_resultsWaiting = false;
    m_details->show();
}

void QuestionGrabDlg::showAnswerResult()
{
    // Comes first because it asks for the question list and so sets m_listPending, which
    // showObjectiveResults checks.
    stopQuestionGrab();
    if (m_questionType == kSubjective) {
        // Subjective rush answers have a window of their own, opened by showRushResult or
        // receive_mqttMsg.
        if (m_answerMode == RushAnswer)
            return;
        m_subjectiveAll->setWindowTitle(questionTitle());
        m_subjectiveAll->setTitle(questionTitle());
        m_subjectiveAll->setTopicImage(m_picture, m_picturePath);
        m_subjectiveAll->setSubmitStudent(m_counter.submitted());
        m_subjectiveAll->setAnswerMode(m_answerMode);
        m_subjectiveAll->setUnsubmittedStudents(unansweredStudents());
        // The number comes from the panel and not from the list above, since unansweredStudents is
        // empty in every mode but all-answer.
        m_subjectiveAll->setNoAnswerCount(m_beginAnswer->noAnswerNum());
        m_subjectiveAll->show();
        return;
    }
    showObjectiveResults(m_beginAnswer->noAnswerNum(), true);
}

void QuestionGrabDlg::showRushResult()
{
    // Sent while the rush window still exists, because the winner's id is read from it.
    endRushQuestionGrabData();
    stopQuestionGrab();
    if (m_questionType == kSubjective) {
        m_subjectiveDetails->setWindowTitle(questionTitle());
        m_subjectiveDetails->setTopicImage(m_picture, m_picturePath);
        m_subjectiveDetails->show();
        return;
    }
    // One answer is expected in a race: no submission gives 1 missing, one gives 0, and qMax keeps
    // the number from turning negative, which would mean "do not set".
    showObjectiveResults(qMax(0, 1 - m_counter.count()), false);
}

QuestionRushAnswerWidget *QuestionGrabDlg::rushWindow() const
{
    return m_rush;
}
