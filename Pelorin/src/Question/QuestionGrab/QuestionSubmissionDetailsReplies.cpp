// The results window's requests to the classroom service (statistics, the
// students of an answer, those who did not answer, the right answer, praise)
// and what their answers show. The window itself is in
// QuestionSubmissionDetailsWidget.cpp.
#include "QuestionSubmissionDetailsWidget.h"

#include <QDebug>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>

#include "AwardItem.h"
#include "ClassSession.h"
#include "HttpSession.h"
#include "KvEvaluateDlg.h"
#include "KvNetworkManager.h"
#include "PublicUtils.h"
#include "QuestionAnswerItem.h"
#include "QuestionGrabDlg.h"
#include "QuestionNoAnswerWidget.h"
#include "QuestionTitleItem.h"
#include "SubmissionDetailsForm.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

// The first three are fetched through get(), whose replies carry the whole request for
// replyIsCurrent(). The last is posted by setRightAnswer() and carries its purpose alone.
const QString kPathAnalysis = QStringLiteral("/classroom/v1/imageques/quesanalysis");
const QString kPathAnswerList = QStringLiteral("/classroom/v1/imageques/useranslist");
const QString kPathNotCommitted = QStringLiteral("/classroom/v1/imageques/notcommitstu");
const QString kPathSetAnswer = QStringLiteral("/classroom/v1/imageques/setimgqsans");

constexpr int kPraiseKind = 6;
constexpr int kQuestionSource = 3;

// A query of name=value pairs, every value percent-encoded as in a form
// ("A&B" stays one value).
QString queryText(const QList<QPair<QString, QString>> &fields)
{
    // Percent-encoded text is plain ASCII, so the Latin-1 conversion loses nothing: "A&B" arrives
    // here as "A%26B".
    return QString::fromLatin1(HttpSession::formBody(fields));
}

} // namespace

void QuestionSubmissionDetailsWidget::get(const QString &path, const QString &query, Purpose purpose, int qid,
                                          const QString &answer)
{
    // The reply names what it answers, so one for a question or answer that
    // is no longer shown can be told apart.
    const QJsonObject request{{QStringLiteral("purpose"), int(purpose)},
                              {QStringLiteral("acty"), m_acty},
                              {QStringLiteral("qid"), qid},
                              {QStringLiteral("answer"), answer}};
    // The window may be destroyed before the reply arrives; the guarded pointer is null then and
    // the callback does nothing.
    QPointer<QuestionSubmissionDetailsWidget> self(this);
    KvNetworkManager::instance()->httpGet(
        path, query,
        [self](const HttpResult &result) {
            if (self)
                self->HttpCallBack(result);
        },
        QString(), request, HttpSession::instance()->baseUrl());
}

void QuestionSubmissionDetailsWidget::getQuestionStatistical(int qid)
{
    get(kPathAnalysis, queryText({{QStringLiteral("actyguid"), m_acty}, {QStringLiteral("qid"), QString::number(qid)}}),
        Purpose::Statistics, qid, QString());
}

// Viewing and praising send the same request; only the purpose differs and decides what the reply
// does. The caller must already have stored the answer in m_selectedAnswer. If "A" is requested
// and "B" is selected before the reply, the list for "A" is dropped.
void QuestionSubmissionDetailsWidget::getOptionStudents(int qid, const QString &answer, bool view)
{
    get(kPathAnswerList,
        queryText({{QStringLiteral("actyguid"), m_acty},
                   {QStringLiteral("qid"), QString::number(qid)},
                   {QStringLiteral("selectStr"), answer}}),
        view ? Purpose::ViewStudents : Purpose::Praise, qid, answer);
}

void QuestionSubmissionDetailsWidget::getNoAnswerStudentList()
{
    // The list belongs to the whole activity, so question 0 and an empty answer are mere fillers
    // that replyIsCurrent() does not look at for this purpose.
    qInfo() << "m_acty" << m_acty;
    get(kPathNotCommitted, queryText({{QStringLiteral("actyguid"), m_acty}}), Purpose::NoAnswer, 0, QString());
}

void QuestionSubmissionDetailsWidget::setRightAnswer(int qid, const QString &answer)
{
    const QByteArray body = HttpSession::formBody({{QStringLiteral("qid"), QString::number(qid)},
                                                   {QStringLiteral("answer"), answer}});
    // The reply needs no activity or question to be matched: success changes nothing on screen and
    // failure only shows a tip.
    QPointer<QuestionSubmissionDetailsWidget> self(this);
    KvNetworkManager::instance()->httpPost2(
        HttpSession::instance()->baseUrl(), kPathSetAnswer, body,
        [self](const HttpResult &result) {
            if (self)
                self->HttpCallBack(result);
        },
        QJsonObject{{QStringLiteral("purpose"), int(Purpose::SetAnswer)}});
}

// Runs once showAnswerStudents() has filled m_answerStudents. The service is told and the award is
// shown first; the students themselves are addressed last, and only if some of them are online.
void QuestionSubmissionDetailsWidget::praiseStudents(int kind)
{
    // The service receives the answer, not a list of students. The question and m_selectedAnswer
    // still fit the list just received, because replyIsCurrent() has compared both.
    const QByteArray form = HttpSession::formBody({{QStringLiteral("actyguid"), m_acty},
                                                   {QStringLiteral("qid"), QString::number(currentQuestionId())},
                                                   {QStringLiteral("answer"), m_selectedAnswer},
                                                   {QStringLiteral("source"), QString::number(1)}});
    HttpSession::instance()->httpEvaluate(CLASSROOM_URL + CLASSROOM_API + PATH_IMAGEQUES_EVALUATE, form);

    QString picture;
    QString text;
    KvEvaluateDlg::evaluateInfo(kind, picture, text);
    showAward(picture, text);

    // Only the students of this answer who are here: a list as long as the
    // online list would address the whole class.
    QSet<QString> online;
    for (const KvMqtt::Student &s : UserSession::instance()->onlineStudents())
        online.insert(s.uuid);
    // If s1, s2 and s3 gave the answer and s2 is offline, the targets are s1 and s3. Placeholder
    // students from outside the roster are matched by their uuid as well.
    QList<KvMqtt::Student> targets;
    for (const KvMqtt::Student &s : qAsConst(m_answerStudents)) {
        if (online.contains(s.uuid))
            targets.append(s);
    }
    // An empty list would address the whole class (or an empty class list).
    if (targets.isEmpty()) {
        qInfo() << "praise of answer" << m_selectedAnswer << "reaches no student here";
        return;
    }
    UserSession::instance()->evaluate(kQuestionSource, targets, ClassSession::instance()->classIds(), kind);
}

void QuestionSubmissionDetailsWidget::showAward(const QString &picture, const QString &text)
{
    // The mask leaves a margin of 15 pixels on each side, hence the 30 taken off: a 1000 x 600
    // window gets a mask of 970 x 570.
    PublicUtils::showMask(QRect(15, 15, width() - 30, height() - 30), this);
    auto *award = new AwardItem(this);
    award->move((width() - award->width()) / 2, (height() - award->height()) / 2);
    // The mask goes away with the award, which is a child of this window and so dies with it at
    // the latest. The lambda captures nothing, so it can still run while the window is being
    // destroyed.
    connect(award, &QObject::destroyed, [] { PublicUtils::hideMask(); });
    award->show();
    award->raise();
    award->showAward(QString(), picture, text);
}

// ---- replies -------------------------------------------------------------------

bool QuestionSubmissionDetailsWidget::replyIsCurrent(const HttpResult &result) const
{
    const QJsonObject request = result.userData.toObject();
    const auto purpose = Purpose(request.value(QStringLiteral("purpose")).toInt());
    // Saving an answer updates no display, so its reply cannot be out of date.
    if (purpose == Purpose::SetAnswer)
        return true;
    if (request.value(QStringLiteral("acty")).toString() != m_acty)
        return false;
    // This has to come before the question check: these requests carry question 0, which would
    // normally not match the current one.
    if (purpose == Purpose::NoAnswer)
        return true;
    // A reply for question 12 is refused once question 13 is shown, and so is one that arrives
    // with no tab open.
    if (request.value(QStringLiteral("qid")).toInt() != currentQuestionId() || !currentTab())
        return false;
    // Statistics cover every answer to the question, while a student list belongs to one answer
    // and must match the one selected now.
    return purpose == Purpose::Statistics || request.value(QStringLiteral("answer")).toString() == m_selectedAnswer;
}

void QuestionSubmissionDetailsWidget::HttpCallBack(const HttpResult &result)
{
    qInfo() << "objective results reply" << result.httpStatus << result.code << result.path;
    const auto purpose = Purpose(result.userData.toObject().value(QStringLiteral("purpose")).toInt());
    // The guard emits on every way out, so a listener waiting for statistics also hears about
    // failed and dropped replies. After a good reply it fires once the bars are built.
    const auto answered = qScopeGuard([this, purpose] {
        if (purpose == Purpose::Statistics)
            emit statisticsAnswered();
    });
    // The HTTP status and the service's own code must both be 200, as the service can report an
    // error inside a successful HTTP reply.
    if (result.httpStatus != 200 || result.code != 200) {
        qWarning() << "objective results: request" << result.path << "failed, status" << result.httpStatus
                   << "code" << result.code << result.msg << result.errorMsg;
        // Only a failed save is shown to the user. The other failures are logged and leave what is
        // on screen unchanged.
        if (purpose == Purpose::SetAnswer)
            PublicUtils::showFloatTips(tr("The right answer was not saved"), 2000, this);
        return;
    }
    if (!replyIsCurrent(result)) {
        qInfo() << "objective results: reply for a question no longer shown dropped" << result.path;
        return;
    }
    switch (purpose) {
    case Purpose::Statistics:
        showStatistics(result);
        break;
    case Purpose::ViewStudents:
    case Purpose::Praise:
        showAnswerStudents(result, purpose == Purpose::ViewStudents);
        break;
    case Purpose::NoAnswer:
        showNoAnswerStudents(result);
        break;
    case Purpose::SetAnswer:
        break;
    }
}

void QuestionSubmissionDetailsWidget::clearBars()
{
    // The bars are deleted while the rows still exist, because itemWidget() needs the row to find
    // them. m_answerItems points to the same bars and is emptied along with them.
    for (int row = 0; row < ui->listWidget->count(); ++row)
        delete ui->listWidget->itemWidget(ui->listWidget->item(row));
    ui->listWidget->clear();
    m_answerItems.clear();
}

void QuestionSubmissionDetailsWidget::showStatistics(const HttpResult &result)
{
    const QJsonValue analysis = result.data.value(QStringLiteral("ques_analy"));
    if (result.dataType != 1 || !analysis.isArray()) {
        qWarning() << "objective results: statistics without a \"ques_analy\" list dropped";
        return;
    }
    const QJsonArray entries = analysis.toArray();
    // The first pass checks every entry and adds up the total before anything is removed, so a bad
    // reply leaves the old bars in place. A missing "num" counts as 0, while text or a negative
    // number rejects the whole reply: 3, 1 and a missing one give 4.
    int total = 0;
    for (const QJsonValue &v : entries) {
        const QJsonValue num = v.toObject().value(QStringLiteral("num"));
        if (!v.isObject() || (!num.isUndefined() && !num.isDouble()) || num.toInt() < 0) {
            qWarning() << "objective results: statistics with a bad entry dropped" << v;
            return;
        }
        total += num.toInt();
    }
    clearBars();
    for (const QJsonValue &v : entries) {
        const QJsonObject entry = v.toObject();
        const QString answer = entry.value(QStringLiteral("ans_objective")).toString();
        const int num = entry.value(QStringLiteral("num")).toInt();
        qInfo() << "answer" << answer << num;
        // Combinations nobody chose get no bar in a multiple choice question; other types keep
        // their bars at 0. The total is unaffected either way.
        if (m_questionType == QuestionGrabDlg::MultipleChoice && num == 0)
            continue;
        auto *item = new QListWidgetItem(ui->listWidget);
        item->setSizeHint(QSize(80, 300));
        auto *bar = new QuestionAnswerItem(ui->listWidget);
        bar->setAnswer(answer, m_questionType == QuestionGrabDlg::Judge && answer == m_trueAnswer, m_questionType);
        bar->setTotal(total);
        bar->setCount(num);
        ui->listWidget->setItemWidget(item, bar);
        m_answerItems.insert(answer, bar);
        // The selection is stored before the request goes out, since the reply is compared with
        // it. The question is read at the moment of the click.
        connect(bar, &QuestionAnswerItem::clickedViewStudents, this, [this](const QString &a) {
            m_viewStudents = true;
            m_selectedAnswer = a;
            getOptionStudents(currentQuestionId(), a, true);
        });
        // Praise also fetches the students first; praiseStudents() runs only when their list has
        // arrived.
        connect(bar, &QuestionAnswerItem::clickedPraise, this, [this](const QString &a) {
            m_viewStudents = false;
            m_selectedAnswer = a;
            getOptionStudents(currentQuestionId(), a, false);
        });
    }
    // Each bar takes 80 pixels, as in its size hint, up to a limit of 980: 4 bars give 320, while
    // 13 would need 1040 and get 980.
    ui->answerWidget->setFixedWidth(qMin(80 * m_answerItems.size(), 980));
    // Runs last, when the new bars are all in m_answerItems.
    updateRightAnswer();
}

bool QuestionSubmissionDetailsWidget::studentIds(const HttpResult &result, QStringList &ids) const
{
    // False means there was no list at all. An empty list returns true and leaves ids as they
    // were, so a caller can tell "nobody" from a bad reply.
    if (result.dataType != 2) {
        qWarning() << "objective results: student list without a \"data\" array dropped" << result.path;
        return false;
    }
    for (const QJsonValue &v : result.dataArray)
        ids << v.toObject().value(QStringLiteral("userId")).toString();
    return true;
}

void QuestionSubmissionDetailsWidget::showAnswerStudents(const HttpResult &result, bool view)
{
    QStringList ids;
    if (!studentIds(result, ids))
        return;
    // Cleared only after the reply has proved readable, so a bad one leaves the previous students
    // in place.
    m_answerStudents.clear();
    for (const QString &id : qAsConst(ids)) {
        KvMqtt::Student s = UserSession::instance()->findStudent(id);
        if (s.uuid.isEmpty())
            s.uuid = id; // not in the roster: a tile with the default picture
        m_answerStudents.append(s);
    }
    // Praise branches off before the empty check below, as praiseStudents() makes its own check
    // for targets.
    if (!view) {
        praiseStudents(kPraiseKind);
        return;
    }
    if (m_answerStudents.isEmpty())
        return;
    // A judge question is titled with one of two translated words, chosen by comparing the
    // selection with m_trueAnswer; other types show the answer itself, such as "A".
    if (m_questionType == QuestionGrabDlg::Judge)
        m_answerStudentsWidget->setTitle(m_selectedAnswer == m_trueAnswer ? tr("dui") : tr("cuo"));
    else
        m_answerStudentsWidget->setTitle(m_selectedAnswer);
    m_answerStudentsWidget->setStudentList(m_answerStudents);
    m_answerStudentsWidget->raise();
    m_answerStudentsWidget->show();
}

void QuestionSubmissionDetailsWidget::on_noAnswerBtn_clicked()
{
    getNoAnswerStudentList();
    // Created on first use and then reused. While it is null, showNoAnswerStudents() updates the
    // count but opens nothing.
    if (!m_noAnswerWidget)
        m_noAnswerWidget = new QuestionNoAnswerWidget(this);
}

void QuestionSubmissionDetailsWidget::showNoAnswerStudents(const HttpResult &result)
{
    QStringList ids;
    if (!studentIds(result, ids))
        return;
    QList<KvMqtt::Student> listed;
    for (const QString &id : qAsConst(ids)) {
        // In mode 0 only ids found in m_studentIds count: if the reply lists s1, s2 and s3 and s2
        // is not among them, two students are listed.
        if (m_answerMode == 0 && !m_studentIds.contains(id))
            continue;
        // A student missing from the roster keeps the bare id, so the entry is still listed and
        // counted.
        KvMqtt::Student s = UserSession::instance()->findStudent(id);
        if (s.uuid.isEmpty())
            s.uuid = id;
        qInfo() << "suuid" << id;
        listed.append(s);
    }
    // Set before the empty check, so that a reply with nobody left brings the count down to 0 even
    // though no window opens.
    setNoAnswerNum(listed.size());
    if (listed.isEmpty() || !m_noAnswerWidget)
        return;
    m_noAnswerWidget->setStudentList(listed);
    m_noAnswerWidget->activateWindow();
    m_noAnswerWidget->show();
}

// ---- picture, window buttons, close -------------------------------------------
