/*
 * Runs a question bank session from the choice of answer mode to the analysis page. A web page
 * hands over question ids, the mode decides which students answer, an HTTP request creates the
 * activity, and its reply is announced to the students over MQTT. Their submissions come back over
 * MQTT and are counted until answering ends, which loads the analysis. The checked mode button,
 * m_running, m_counter and m_sending are shared by these steps. The constructor only builds the
 * form, so initConnect has to run once before buttons or messages have an effect; a second call
 * would make each slot run twice.
 */
#include "QuestionDBDlg.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ToolWindowPlacement.h"
#include "ClassSession.h"
#include "CompactJson.h"
#include "HttpSession.h"
#include "KvNetworkManager.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "QuestionBeginAnswerWidget.h"
#include "QuestionDesignatedAnswerWidget.h"
#include "QuestionRaiseHandWidget.h"
#include "QuestionRandomAnswerWidget.h"
#include "QuestionRushAnswerWidget.h"
#include "QuestionWeb.h"
#include "Toast.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

const QString kCreatePath = QStringLiteral("/classroom/v1/tkques/create");

QPushButton *modeChoice(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedHeight(41);
    b->setCheckable(true);
    // Auto-exclusive buttons exclude each other only among siblings, so the mode buttons need the
    // same parent. answerMode relies on this to find a single checked button.
    b->setAutoExclusive(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral(
        "QPushButton{background:#FFFFFF;border:1px solid #979797;color:#333333;border-radius:4px;font-size:14px;}"
        "QPushButton:checked{border:1px solid #DE6F6F;color:#DE6F6F;}"));
    return b;
}

QPushButton *pageButton(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(133, 41);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{background:#DE6F6F;color:#FFFFFF;border-radius:4px;font-size:14px;}"));
    return b;
}

template <typename W>
void dropWindow(QPointer<W> &w)
{
    // Deletion is deferred because this often runs inside a signal sent by the very window being
    // dropped. The answer panel, for example, emits closeAnswer from its closeEvent and still
    // touches its members afterwards. The pointer is cleared at once, so the rest of the dialog
    // already sees the window as gone.
    if (w)
        w->deleteLater();
    w = nullptr;
}

} // namespace

int QuestionDBDlg::compareDelayMs = 500;

QuestionDBDlg::QuestionDBDlg(QWidget *parent)
    : ShadowDialog(parent)
{
    setupForm();
    setMovable(true);
    m_toast = new Toast(nullptr);
}

QuestionDBDlg::~QuestionDBDlg()
{
    // The windows and the toast are created without a parent, so Qt does not delete them along
    // with the dialog and it has to be done here.
    dropWindow(m_web);
    dropWindow(m_compareWeb);
    dropWindow(m_raise);
    dropWindow(m_random);
    dropWindow(m_rush);
    dropWindow(m_designated);
    dropWindow(m_panel);
    delete m_toast;
}

void QuestionDBDlg::setupForm()
{
    setObjectName(QStringLiteral("QuestionDBDlg"));
    setFixedSize(340 + 2 * shadowMargin, 460 + 2 * shadowMargin);
    auto *v = new QVBoxLayout(containWgt);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *titleWidget = new QWidget(containWgt);
    titleWidget->setObjectName(QStringLiteral("titleWidget"));
    titleWidget->setFixedHeight(40);
    titleWidget->setStyleSheet(QStringLiteral("#titleWidget{border-bottom:1px solid #E8E8E8;}"));
    auto *top = new QHBoxLayout(titleWidget);
    top->setContentsMargins(20, 0, 15, 0);
    auto *titleLabel = new QLabel(tr("Answer mode"), titleWidget);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    closeBtn = new QPushButton(titleWidget);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(13, 13);
    closeBtn->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;border-image:url(:/KvPhotoUpload/res/image/time_widget_close.svg);}"
        "QPushButton:hover,QPushButton:pressed{border-image:url(:/KvPhotoUpload/res/image/time_widget_close_press.svg);}"));
    top->addWidget(titleLabel);
    top->addStretch();
    top->addWidget(closeBtn);
    v->addWidget(titleWidget);

    auto *modes = new QWidget(containWgt);
    auto *mv = new QVBoxLayout(modes);
    mv->setContentsMargins(30, 20, 30, 20);
    mv->setSpacing(15);
    allBtn = modeChoice(tr("All answer"), "allBtn", modes);
    appointBtn = modeChoice(tr("Designated answer"), "appointBtn", modes);
    randomBtn = modeChoice(tr("Random answer"), "randomBtn", modes);
    rushBtn = modeChoice(tr("Rush answer"), "rushBtn", modes);
    raiseBtn = modeChoice(tr("Raise hand answer"), "raiseBtn", modes);
    for (QPushButton *b : {allBtn, appointBtn, randomBtn, rushBtn, raiseBtn})
        mv->addWidget(b);
    allBtn->setChecked(true);
    v->addWidget(modes, 1);

    auto *bottomWidget = new QWidget(containWgt);
    bottomWidget->setObjectName(QStringLiteral("bottomWidget"));
    bottomWidget->setFixedHeight(61);
    bottomWidget->setStyleSheet(QStringLiteral("#bottomWidget{border-top:1px solid #E8E8E8;}"));
    auto *bottom = new QHBoxLayout(bottomWidget);
    bottom->setContentsMargins(25, 0, 25, 0);
    myDBBtn = pageButton(tr("My question bank"), "myDBBtn", bottomWidget);
    onLineBtn = pageButton(tr("Online selection"), "onLineBtn", bottomWidget);
    bottom->addWidget(myDBBtn);
    bottom->addStretch();
    bottom->addWidget(onLineBtn);
    v->addWidget(bottomWidget);
}

void QuestionDBDlg::initConnect()
{
    connect(MqttSession::instance(), &MqttSession::receiveEnvelope, this, &QuestionDBDlg::slotRcvMqttMsg);
    connect(closeBtn, &QPushButton::clicked, this, &QuestionDBDlg::stopDBQuestion);
    connect(myDBBtn, &QPushButton::clicked, this, &QuestionDBDlg::slotMyDb);
    connect(onLineBtn, &QPushButton::clicked, this, &QuestionDBDlg::slotOnLineDb);
    // Uses clicked, which setChecked does not emit. The slot can therefore put an earlier choice
    // back, and resetSession can select the default, without running the slot again.
    for (QPushButton *b : {allBtn, appointBtn, randomBtn, rushBtn, raiseBtn})
        connect(b, &QPushButton::clicked, this, &QuestionDBDlg::slotQuestionSelClicked);
}

QuestionWeb *QuestionDBDlg::webWindow() const
{
    return m_web;
}

QuestionWeb *QuestionDBDlg::compareWindow() const
{
    return m_compareWeb;
}

QuestionBeginAnswerWidget *QuestionDBDlg::answerPanel() const
{
    return m_panel;
}

QuestionDesignatedAnswerWidget *QuestionDBDlg::designatedWindow() const
{
    return m_designated;
}

QuestionRaiseHandWidget *QuestionDBDlg::raiseWindow() const
{
    return m_raise;
}

QuestionRandomAnswerWidget *QuestionDBDlg::randomWindow() const
{
    return m_random;
}

QuestionRushAnswerWidget *QuestionDBDlg::rushWindow() const
{
    return m_rush;
}

// Turns the checked button into the mode number used by the switches here, by the answer panel and
// by the anstype field of the request. The numbers do not follow the order of the buttons on
// screen, and modeButton is the reverse mapping, so both must change together. The mode is read
// afresh on each call: checking another button during a session changes how later submissions are
// handled.
int QuestionDBDlg::answerMode() const
{
    if (allBtn->isChecked())
        return 0;
    if (appointBtn->isChecked())
        return 1;
    if (raiseBtn->isChecked())
        return 2;
    if (randomBtn->isChecked())
        return 3;
    if (rushBtn->isChecked())
        return 4;
    return 0;
}

QString QuestionDBDlg::answerModeTitle() const
{
    if (allBtn->isChecked())
        return tr("All answer");
    if (appointBtn->isChecked())
        return tr("Designated answer");
    if (raiseBtn->isChecked())
        return tr("Raise hand answer");
    if (randomBtn->isChecked())
        return tr("Random answer");
    if (rushBtn->isChecked())
        return tr("Rush answer");
    return QString();
}

QPushButton *QuestionDBDlg::modeButton(int mode) const
{
    switch (mode) {
    case 1: return appointBtn;
    case 2: return raiseBtn;
    case 3: return randomBtn;
    case 4: return rushBtn;
    default: return allBtn;
    }
}

void QuestionDBDlg::startDBQuestion()
{
    // Clears whatever an earlier session left before m_running is set, because from then on
    // incoming MQTT messages and HTTP replies are accepted.
    resetSession();
    m_running = true;
    emit sigStatusChanged(true);
    show();
    qInfo() << "开始题库出题";
}

void QuestionDBDlg::resetSession()
{
    // Windows are dropped without close(), so the panel's closeEvent does not run and no end or
    // abandon signal comes back from it during the reset.
    dropWindow(m_web);
    dropWindow(m_compareWeb);
    dropWindow(m_raise);
    dropWindow(m_random);
    dropWindow(m_rush);
    dropWindow(m_designated);
    dropWindow(m_panel);
    m_actyGuid.clear();
    allBtn->setChecked(true);
    m_lastMode = 0;
    // The flag means that everyone may answer, as createBankActivity passes it for mode 0, and so
    // matches the button checked just above.
    m_counter.reset(true, QStringList());
    m_activityStudents.clear();
    // Makes replies still under way stale. A request stamped 3 comes back after this has moved to
    // 4, and httpResultCallBack drops it.
    ++m_sending;
}

void QuestionDBDlg::stopDBQuestion()
{
    if (m_stopping)
        return; // a window closed by this stop reports back
    m_stopping = true;
    // Has to be read before resetSession, which checks the all-answer button and would turn every
    // mode into 0. Only hand raising and rushing have a phase of their own to end for the
    // students.
    const int mode = answerMode();
    if (m_running) {
        if (mode == 2)
            publishBankMessage(QStringLiteral("raise"), QStringLiteral("end"));
        else if (mode == 4)
            publishBankMessage(QStringLiteral("race"), QStringLiteral("end"));
    }
    resetSession();
    // The bank end message and the status signal go out only if a session was running, so calling
    // this on an idle dialog just resets and closes it. m_stopping is still set while the signal
    // is emitted, so a slot that calls back into this method returns at once.
    if (m_running) {
        publishBankMessage(QStringLiteral("bank"), QStringLiteral("end"));
        m_running = false;
        emit sigStatusChanged(false);
    }
    close();
    qInfo() << "结束题库出题";
    m_stopping = false;
}

void QuestionDBDlg::slotQuestionSelClicked()
{
    const int mode = answerMode();
    // A random draw needs somebody to draw from. When nobody is online, the previous button is
    // checked again, which unchecks the random one: coming from mode 1, the designated button is
    // restored and m_lastMode stays 1.
    if (mode == 3 && UserSession::instance()->onlineStudents().isEmpty()) {
        PublicUtils::showFloatTips(tr("No student has joined the lesson yet"), 2000, this);
        modeButton(m_lastMode)->setChecked(true);
        return;
    }
    m_lastMode = mode;
}

void QuestionDBDlg::slotMyDb()
{
    // The page address ends with the teacher's id and the class ids joined by commas, so classes
    // 12 and 15 give a last part of 12,15.
    const QString address = WEB_URL + ROUTE_QUES_BUCKET + QLatin1Char('/') + UserSession::instance()->user.uuid
                            + QLatin1Char('/') + ClassSession::instance()->classIds().join(QLatin1Char(','));
    qInfo() << "QuestionDBDlg::slotMyDb" << address;
    openPage(tr("My question bank"), address);
}

void QuestionDBDlg::slotOnLineDb()
{
    openPage(tr("Online selection"),
             WEB_URL + ROUTE_SELECT_QUES + QLatin1Char('/') + UserSession::instance()->subjectName);
}

void QuestionDBDlg::openPage(const QString &title, const QString &address)
{
    publishBankMessage(QStringLiteral("bank"), QStringLiteral("start"));
    close();
    // The web window is created at the first opening and then reused until a reset drops it. This
    // keeps its signals connected once; later openings only replace title and address. A window
    // already on screen is not centred again, so it stays where the user moved it.
    if (!m_web)
        createWebPage();
    m_web->setTitle(title);
    m_web->loadUrl(QUrl(address));
    if (!m_web->isVisible())
        ToolWindowPlacement::centreOnToolBarScreen(m_web);
    m_web->show();
}

void QuestionDBDlg::createWebPage()
{
    m_web = new QuestionWeb(nullptr);
    // Closing the web window ends the whole session, which is why sendQuestions hides it instead.
    // The signals are connected before init() so that nothing emitted during it is missed.
    connect(m_web, &QuestionWeb::sigClose, this, &QuestionDBDlg::stopDBQuestion);
    connect(m_web, &QuestionWeb::sigSendWebCallBackMsg, this, &QuestionDBDlg::slotRcvWebMsg);
    m_web->init();
}

void QuestionDBDlg::slotRcvWebMsg(QString method, QVariantList args)
{
    m_method = method;
    m_args = args;
    // Method names other than these two are stored with their arguments but start nothing.
    if (method == QLatin1String("sendQues"))
        sendQuestions(args);
    else if (method == QLatin1String("compare"))
        compare(args);
}

void QuestionDBDlg::sendQuestions(const QVariantList &args)
{
    QJsonArray ids;
    for (const QVariant &v : args) {
        bool ok = false;
        // The page's values are converted one by one, and a bad one is skipped without stopping
        // the rest: "12", "x" and 15 give the ids 12 and 15 and one warning.
        const qint64 id = v.toLongLong(&ok);
        if (ok)
            ids.append(id);
        else
            qWarning() << "sendQues: not a question id" << v;
    }
    // Returns before any state is touched, so an empty or unusable request leaves the current
    // activity and its pending reply valid.
    if (ids.isEmpty()) {
        qWarning() << "sendQues without question ids: nothing sent";
        return;
    }
    m_questionIds = ids;
    // Raised before any window can create an activity, because createBankActivity stamps its
    // request with this number.
    ++m_sending;
    if (m_web) {
        m_web->hide();
        m_web->hideBackButton();
    }
    switch (answerMode()) {
    case 1:
        dropWindow(m_designated);
        m_designated = new QuestionDesignatedAnswerWidget(nullptr);
        // The activity is created only when the teacher has finished choosing, since the request
        // needs the student ids. Abandoning the choice stops the session instead.
        connect(m_designated, &QuestionDesignatedAnswerWidget::designatedFinished, this,
                [this]() { createBankActivity(m_designated->getSelectedStudents()); });
        connect(m_designated, &QuestionDesignatedAnswerWidget::closeDesignatedAnswer, this,
                &QuestionDBDlg::stopDBQuestion);
        m_designated->show();
        break;
    case 2:
        publishBankMessage(QStringLiteral("raise"), QStringLiteral("start"));
        dropWindow(m_raise);
        m_raise = new QuestionRaiseHandWidget(nullptr);
        m_raise->setTitle(tr("Raise hand answer"));
        // Beginning the question fixes the list of raised hands for the activity, and the end
        // message then closes hand raising for the students. The start message was sent before the
        // window appeared.
        connect(m_raise, &QuestionRaiseHandWidget::beginRaiseQuestion, this, [this]() {
            createBankActivity(m_raise->getRaiseList());
            publishBankMessage(QStringLiteral("raise"), QStringLiteral("end"));
        });
        connect(m_raise, &QuestionRaiseHandWidget::endRaiseQuestion, this, &QuestionDBDlg::stopDBQuestion);
        m_raise->show();
        break;
    case 3: {
        dropWindow(m_random);
        m_random = new QuestionRandomAnswerWidget(nullptr);
        m_random->setTitle(tr("Random answer"));
        connect(m_random, &QuestionRandomAnswerWidget::beginAnswer, this,
                [this]() { createBankActivity(m_random->getSelectedStudents()); });
        connect(m_random, &QuestionRandomAnswerWidget::closeAnswer, this, &QuestionDBDlg::stopDBQuestion);
        // Candidates are gathered over all selected classes and handed to the window before it is
        // shown.
        QList<KvMqtt::Student> candidates;
        for (const ClassInfo &c : ClassSession::instance()->selectedClasses())
            candidates += UserSession::instance()->classStudents(c.classId());
        m_random->setStudents(candidates);
        m_random->show();
        break;
    }
    case 4:
        publishBankMessage(QStringLiteral("race"), QStringLiteral("start"));
        dropWindow(m_rush);
        m_rush = new QuestionRushAnswerWidget(nullptr);
        m_rush->setTitle(tr("Rush answer"));
        // No activity is created here: that waits for the first race message in slotRcvMqttMsg.
        // When the rush window reports its end, its student becomes the only one checked for a
        // missing answer in the analysis.
        connect(m_rush, &QuestionRushAnswerWidget::endRushAnswerQuestion, this, [this]() {
            m_activityStudents = m_rush ? QStringList{m_rush->getRushStudent()} : QStringList();
            showAnalysis();
        });
        connect(m_rush, &QuestionRushAnswerWidget::closeRushAnswerQuestion, this, &QuestionDBDlg::stopDBQuestion);
        m_rush->show();
        break;
    default:
        // An empty list stands for all students, both in the request and in the message sent to
        // them later.
        createBankActivity(QStringList());
        break;
    }
}

void QuestionDBDlg::compare(const QVariantList &args)
{
    if (args.isEmpty()) {
        qWarning() << "compare without an address: nothing shown";
        return;
    }
    if (!m_compareWeb) {
        m_compareWeb = new QuestionWeb(nullptr);
        m_compareWeb->init();
    }
    // Blanks the reused window first, so the previous comparison is not seen during the delay
    // before the new address is loaded. Nothing here connects this window's sigClose, so closing
    // it does not stop the session.
    m_compareWeb->loadUrl(QUrl(QStringLiteral("about:blank")));
    const QUrl address(args.at(0).toString());
    const QPointer<QuestionWeb> target = m_compareWeb;
    // A stop within the delay deletes the window.
    QTimer::singleShot(compareDelayMs, this, [target, address]() {
        if (target)
            target->loadUrl(address);
    });
    m_compareWeb->setTitle(answerModeTitle());
    if (!m_compareWeb->isVisible())
        ToolWindowPlacement::centreOnToolBarScreen(m_compareWeb);
    m_compareWeb->show();
}

void QuestionDBDlg::createBankActivity(const QStringList &studentIds)
{
    m_activityStudents = studentIds;
    // Starts the count from zero for each activity. Only mode 0 accepts everybody; the other modes
    // pass the ids of the students who were chosen.
    m_counter.reset(answerMode() == 0, studentIds);
    const QString title = answerModeTitle();
    const int mode = answerMode();
    const QJsonArray students = QJsonArray::fromStringList(studentIds);
    const QByteArray body = HttpSession::formBody({{QStringLiteral("actyname"), QStringLiteral("题库出题")},
                                                   {QStringLiteral("courseguid"), ClassSession::instance()->courseGuid},
                                                   {QStringLiteral("anstype"), QString::number(mode)},
                                                   {QStringLiteral("studentids"), compactJson(students)},
                                                   {QStringLiteral("qids"), compactJson(m_questionIds)}});
    // The reply can arrive after the dialog is gone, so the callback holds a guarded pointer and
    // does nothing once it is null. The student ids and the sending number travel as user data and
    // return with the result, so the reply does not depend on members that may have changed
    // meanwhile.
    const QPointer<QuestionDBDlg> self(this);
    const int sending = m_sending;
    KvNetworkManager::instance()->httpPost2(
        HttpSession::instance()->baseUrl(), kCreatePath, body,
        [self](const HttpResult &result) {
            if (self)
                self->httpResultCallBack(result);
        },
        QJsonObject{{QStringLiteral("studentid"), students}, {QStringLiteral("sending"), sending}});

    if (mode == 4)
        return; // the rush window is alone on screen while the winner answers
    // The panel is opened without waiting for the server's reply and is reused for later
    // activities, with its signals connected only once. Ending it leads to the analysis,
    // abandoning it to a stop.
    if (!m_panel) {
        m_panel = new QuestionBeginAnswerWidget(nullptr);
        connect(m_panel, &QuestionBeginAnswerWidget::endAnswer, this, &QuestionDBDlg::showAnalysis);
        connect(m_panel, &QuestionBeginAnswerWidget::closeAnswer, this, &QuestionDBDlg::stopDBQuestion);
    }
    m_panel->setTitle(title);
    // Set before setSubmitNum, which computes the unanswered number from it. Mode 0 starts with
    // the students online now, and the panel then follows changes; with three designated students
    // the panel begins at 0 submitted and 3 not answered.
    m_panel->setTotalNum(mode == 0 ? UserSession::instance()->onlineStudents().size() : studentIds.size());
    m_panel->setSubmitNum(0);
    m_panel->setAnswerMode(mode);
    m_panel->show();
    m_panel->start();
    m_panel->move(geometry().topLeft());
}

void QuestionDBDlg::httpResultCallBack(const HttpResult &result)
{
    const QJsonObject user = result.userData.toObject();
    // Only the newest sending may continue. If the teacher sends again while request 5 is open,
    // m_sending is 6 and the reply stamped 5 is dropped before it can replace the activity id or
    // reach the students.
    if (user.value(QStringLiteral("sending")).toInt() != m_sending || !m_running) {
        qInfo() << "tkques/create reply of an earlier sending or after the stop dropped";
        return;
    }
    const QString acty = result.data.value(QStringLiteral("acty_guid")).toString();
    const QString url = result.data.value(QStringLiteral("url")).toString();
    // Success needs both the HTTP status and the code inside the reply to be 200, plus an activity
    // id and an address. Otherwise nothing is published, and the teacher gets a tip.
    if (result.httpStatus != 200 || result.path != kCreatePath || result.code != 200 || acty.isEmpty()
        || url.isEmpty()) {
        qWarning().noquote() << "tkques/create failed: HTTP" << result.httpStatus << "code" << result.code
                             << result.msg << result.errorMsg << "acty_guid" << acty << "url" << url;
        m_toast->showTip(tr("Failed to send the questions"), 0, m_panel ? static_cast<QWidget *>(m_panel) : this);
        return;
    }
    m_actyGuid = acty;
    qInfo() << "tkques/create" << acty << url;
    if (m_web)
        m_web->setActyGuid(acty);
    // Students are told only once the server has created the activity. The questionid field
    // carries the activity id, not the ids of the questions, and the student list is the one
    // stamped on the request.
    publishBankMessage(QStringLiteral("bank"), QStringLiteral("send"),
                       {{QStringLiteral("url"), url},
                        {QStringLiteral("studentid"), user.value(QStringLiteral("studentid")).toArray()},
                        {QStringLiteral("questionid"), acty}});
}

void QuestionDBDlg::showAnalysis()
{
    // Sent before the checks below, so students are told to stop even when there is no analysis to
    // show.
    publishBankMessage(QStringLiteral("bank"), QStringLiteral("stop"));
    if (m_actyGuid.isEmpty()) {
        // Nothing was created: there is no analysis to show.
        qWarning() << "analysis without an activity: nothing loaded";
        return;
    }
    if (!m_web)
        return;
    // The address carries the activity id and the number of counted submissions: activity g7 with
    // 23 answers ends in /g7/23.
    const QString address = WEB_URL + ROUTE_TK_ANALYSIS
                            + QStringLiteral("/%1/%2").arg(m_actyGuid).arg(m_counter.count());
    QJsonArray missing;
    auto add = [&missing](const KvMqtt::Student &s) {
        missing.append(QJsonObject{{QStringLiteral("name"), s.name},
                                   {QStringLiteral("username"), s.username},
                                   {QStringLiteral("userId"), s.uuid},
                                   {QStringLiteral("headPath"), s.headPath},
                                   {QStringLiteral("relativeHeadPath"), s.headPath}});
    };
    // With all students answering, the missing ones are taken from those online now, so a student
    // who has left is not listed. In the other modes the activity's own list is walked, and an id
    // that no longer resolves to an online student is left out.
    if (answerMode() == 0) {
        for (const KvMqtt::Student &s : UserSession::instance()->onlineStudents())
            if (!m_counter.submitted().contains(s.uuid))
                add(s);
    } else {
        for (const QString &id : qAsConst(m_activityStudents)) {
            if (m_counter.submitted().contains(id))
                continue;
            const KvMqtt::Student s = UserSession::instance()->findOnlineStudent(id);
            if (!s.uuid.isEmpty())
                add(s);
        }
    }
    m_web->loadUrl(QUrl(address));
    m_web->setNotCommitStudents(missing);
    m_web->setTitle(answerModeTitle());
    if (!m_web->isVisible())
        ToolWindowPlacement::centreOnToolBarScreen(m_web);
    m_web->show();
}

void QuestionDBDlg::slotRcvMqttMsg(const QString &topic, const MqttMsgProtocol &envelope, const QString &)
{
    // Messages count only during a session and only on the teacher's own command topic. Those
    // whose source is "pc" are skipped as well.
    if (!m_running || topic != TOPIC_CMD + UserSession::instance()->user.uuid)
        return;
    if (envelope.source() == QLatin1String("pc"))
        return;
    const QString type = envelope.type();
    const QString student = envelope.dataValue(QStringLiteral("studentid")).toString();
    if (type == QLatin1String("raise")) {
        if (student.isEmpty()) {
            qWarning() << "raise without studentid dropped";
            return;
        }
        // A raised hand matters only while the hand-raising window exists; in other modes the
        // pointer is null and the message has no effect.
        if (m_raise)
            m_raise->addRaiseStudent(student);
    } else if (type == QLatin1String("race")) {
        if (student.isEmpty()) {
            qWarning() << "race without studentid dropped";
            return;
        }
        // The first student to rush wins. Once the window holds a student, later race messages
        // fall through: if A arrives before B, the activity is created for A alone. The end
        // message goes out first, to close the race.
        if (m_rush && m_rush->getRushStudent().isEmpty()) {
            m_rush->setRushStudent(student);
            publishBankMessage(QStringLiteral("race"), QStringLiteral("end"));
            createBankActivity({student});
        }
    } else if (type == QLatin1String("bank") && envelope.action() == QLatin1String("submit")) {
        countSubmission(student);
    }
}

void QuestionDBDlg::countSubmission(const QString &uuid)
{
    if (uuid.isEmpty()) {
        qWarning() << "bank submit without studentid dropped";
        return;
    }
    // The counter decides whether a submission is accepted. A refused one leaves the numbers on
    // screen alone and cannot end answering.
    if (!m_counter.add(uuid)) {
        qInfo() << "bank submit not counted:" << uuid;
        return;
    }
    // A rush has a single answering student and no answer panel, so the first counted submission
    // finishes it.
    if (answerMode() == 4) {
        if (m_rush)
            m_rush->close(); // ends the rush as its end button does
        return;
    }
    if (m_panel) {
        m_panel->setSubmitNum(m_counter.count());
        // Checked after the redraw, because the number is read from the panel's label. With a
        // total of 3, the third submission brings it to 0, and the panel closes itself, which
        // emits endAnswer and runs showAnalysis.
        if (m_panel->noAnswerNum() == 0)
            m_panel->passiveEndAnswer();
    }
}

void QuestionDBDlg::publishBankMessage(const QString &type, const QString &action, QJsonObject data)
{
    // The data object is a copy, so adding the course id leaves the caller's object unchanged. The
    // message type appears both in the envelope and in the topic, where "raise" gives raise/
    // followed by the teacher's id.
    data.insert(QStringLiteral("classroomid"), ClassSession::instance()->courseGuid);
    const MqttMsgProtocol envelope(type, action, UserSession::instance()->user.toJson(), compactJson(data));
    MqttSession::instance()->pushMessage(TOPIC_CMD + type + QLatin1Char('/') + UserSession::instance()->user.uuid,
                                         envelope.toJson(), 2, true);
}
