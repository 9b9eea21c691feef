#include "QuestionSubmissionDetailsWidget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScroller>
#include <QSet>
#include <QStandardPaths>

#include "AwardItem.h"
#include "ClassSession.h"
#include "HttpSession.h"
#include "KvEvaluateDlg.h"
#include "KvNetworkManager.h"
#include "KvPhotoPreviewWidget.h"
#include "NcFramelessHelper.h"
#include "PublicUtils.h"
#include "QuestionAnswerItem.h"
#include "QuestionGrabDlg.h"
#include "QuestionNoAnswerWidget.h"
#include "QuestionTitleItem.h"
#include "SubmissionDetailsForm.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

const QString kPathAnalysis = QStringLiteral("/classroom/v1/imageques/quesanalysis");
const QString kPathAnswerList = QStringLiteral("/classroom/v1/imageques/useranslist");
const QString kPathNotCommitted = QStringLiteral("/classroom/v1/imageques/notcommitstu");
const QString kPathSetAnswer = QStringLiteral("/classroom/v1/imageques/setimgqsans");

constexpr int kMultipleChoice = 1;
constexpr int kJudge = 2;
constexpr int kRushMode = 4;
constexpr int kPraiseKind = 6;
constexpr int kQuestionSource = 3;

const QString kLetterStyle = QStringLiteral(
    "QPushButton{background-color: #FFFFFF;border-radius:4px;font-size: 16px;color: #333333;border: 1px solid #979797;}"
    "QPushButton:checked{background-color: #FFFFFF;border-radius:4px;font-size: 16px;color: #DE6F6F;border: 1px solid #DE6F6F;;}");
const QString kJudgeStyle = QStringLiteral(
    "QPushButton{image:url(:/QuestionGrab/res/image/%1.svg);border: 1px solid #979797;padding:8px;border-radius:5px;}"
    "QPushButton:checked{image:url(:/QuestionGrab/res/image/%1_select.svg);border: 1px solid #DE6F6F;;}");
const QString kJudgeLabelStyle = QStringLiteral(
    "QLabel{image:url(:/QuestionGrab/res/image/%1_select.svg);border:0px;padding:2px;padding-right:80px;}");

// A query of name=value pairs, every value percent-encoded as in a form
// ("A&B" stays one value).
QString queryText(const QList<QPair<QString, QString>> &fields)
{
    return QString::fromLatin1(HttpSession::formBody(fields));
}

QString accuracyText(QuestionAnswerItem *bar)
{
    const QString share = QString::number(bar->ratio(), 'f', 2);
    return QString::number(share.toDouble() * 100, 'g', 6) + QLatin1Char('%');
}

void setupRow(QListWidget *list, int spacing)
{
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setSpacing(spacing);
    QScroller::grabGesture(list->viewport(), QScroller::LeftMouseButtonGesture);
}

} // namespace

QuestionSubmissionDetailsWidget::QuestionSubmissionDetailsWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new SubmissionDetailsForm)
{
    ui->setupUi(this);
    initUI();
    QMetaObject::connectSlotsByName(this);
}

QuestionSubmissionDetailsWidget::~QuestionSubmissionDetailsWidget()
{
    // Tabs, bars, buttons and both student windows are children and go with
    // the window; the form object holds only pointers.
    delete ui;
}

void QuestionSubmissionDetailsWidget::initUI()
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    auto *frameless = new NcFramelessHelper(this);
    frameless->setMovable(true);
    frameless->setResizable(false);
    frameless->attachWidget(this);
    setAttribute(Qt::WA_TranslucentBackground);

    m_answerStudentsWidget = new QuestionNoAnswerWidget(this);
    setupRow(ui->listWidget, 0);
    setupRow(ui->titleListWidget, 2);
    ui->spaceLabel->hide();
    connect(ui->titleListWidget, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        setAllTitlesSelected(false);
        int key = 0;
        for (auto it = m_titleItems.cbegin(); it != m_titleItems.cend(); ++it) {
            if (ui->titleListWidget->itemWidget(item) == it.value())
                key = it.key();
        }
        m_currentPostion = key;
        qInfo() << "m_currentPostion =====" << m_currentPostion;
        if (QuestionTitleItem *tab = m_titleItems.value(key)) {
            tab->setSelected(true);
            getQuestionStatistical(tab->questionId());
        }
    });
}

QString QuestionSubmissionDetailsWidget::topicPicturePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/question/topic.png");
}

// ---- setters ---------------------------------------------------------------

void QuestionSubmissionDetailsWidget::setTitle(const QString &title)
{
    ui->titleLabel->setText(title);
}

void QuestionSubmissionDetailsWidget::setQuestionType(int type)
{
    ui->answerLabel->clear();
    ui->answerLabel->setStyleSheet(QString());
    ui->accuracyLabel->clear();
    m_questionType = type;
    if (type != kJudge)
        return;
    clearButtons();
    m_optionCount = 2;
    QPushButton *tick = addAnswerButton(m_trueAnswer, -1, kJudgeStyle.arg(QStringLiteral("duihao")), true);
    QPushButton *cross = addAnswerButton(m_falseAnswer, 0, kJudgeStyle.arg(QStringLiteral("chahao")), true);
    connect(tick, &QPushButton::clicked, this, [this] { judgeClicked(m_trueAnswer); });
    connect(cross, &QPushButton::clicked, this, [this] { judgeClicked(m_falseAnswer); });
}

void QuestionSubmissionDetailsWidget::setOptionNum(int count)
{
    if (m_questionType != 0 && m_questionType != kMultipleChoice)
        return;
    ui->answerLabel->setStyleSheet(QStringLiteral("QLabel{font-size: 24px;color: #DE6F6F;}"));
    clearButtons();
    m_optionCount = count;
    for (int i = 0; i < count; ++i) {
        const QChar letter(QLatin1Char('A').unicode() + i);
        QPushButton *b = addAnswerButton(QString(letter), letter.unicode(), kLetterStyle,
                                         m_questionType != kMultipleChoice);
        connect(b, &QPushButton::clicked, this, &QuestionSubmissionDetailsWidget::letterClicked);
    }
    qInfo() << "option buttons" << count << m_optionButtons.size();
}

void QuestionSubmissionDetailsWidget::setScreenshot(const QPixmap &picture, const QString &path)
{
    m_picture = picture;
    m_picturePath = path;
}

void QuestionSubmissionDetailsWidget::setAnswerMode(int mode)
{
    m_answerMode = mode;
    ui->accuracyTextLabel->setVisible(mode != kRushMode);
    ui->accuracyLabel->setVisible(mode != kRushMode);
}

void QuestionSubmissionDetailsWidget::setStudentIds(const QStringList &ids)
{
    m_studentIds = ids;
}

void QuestionSubmissionDetailsWidget::setNoAnswerNum(int n)
{
    ui->noAnswerBtn->setText(tr("noAnswer") + QLatin1Char('(') + QString::number(n) + QLatin1Char(')'));
}

void QuestionSubmissionDetailsWidget::setActyGuid(const QString &actyGuid)
{
    m_acty = actyGuid;
}

void QuestionSubmissionDetailsWidget::setQuestionList(const QJsonArray &list)
{
    ui->titleListWidget->clear();
    qDeleteAll(m_titleItems);
    m_titleItems.clear();
    m_questionCount = list.size();
    m_currentPostion = 1;
    for (int i = 1; i <= list.size(); ++i) {
        const QJsonObject q = list.at(i - 1).toObject();
        qInfo() << "question" << q;
        auto *item = new QListWidgetItem(ui->titleListWidget);
        item->setSizeHint(QSize(70, 50));
        auto *tab = new QuestionTitleItem(this);
        tab->setQuestionId(q.value(QStringLiteral("id")).toInt());
        tab->setTitle(q.value(QStringLiteral("q_name")).toString());
        tab->setIndex(i);
        tab->setFixedWidth(45);
        ui->titleListWidget->setItemWidget(item, tab);
        m_titleItems.insert(i, tab);
        tab->setSelected(i == m_currentPostion);
    }
    ui->titleListWidget->setFixedWidth(qMin(75 * m_questionCount, 1140));
    if (QuestionTitleItem *tab = m_titleItems.value(m_currentPostion))
        getQuestionStatistical(tab->questionId());
}

// ---- tabs --------------------------------------------------------------------

QuestionTitleItem *QuestionSubmissionDetailsWidget::currentTab() const
{
    return m_titleItems.value(m_currentPostion);
}

int QuestionSubmissionDetailsWidget::currentQuestionId() const
{
    QuestionTitleItem *tab = currentTab();
    return tab ? tab->questionId() : 0;
}

void QuestionSubmissionDetailsWidget::setAllTitlesSelected(bool selected)
{
    for (QuestionTitleItem *tab : qAsConst(m_titleItems))
        tab->setSelected(selected);
}

void QuestionSubmissionDetailsWidget::selectTab(int index)
{
    setAllTitlesSelected(false);
    m_currentPostion = index;
    QuestionTitleItem *tab = currentTab();
    if (!tab)
        return;
    tab->setSelected(true);
    if (QListWidgetItem *item = ui->titleListWidget->item(index - 1))
        ui->titleListWidget->scrollToItem(item);
    getQuestionStatistical(tab->questionId());
}

void QuestionSubmissionDetailsWidget::on_nextBtn_clicked()
{
    if (m_currentPostion >= m_titleItems.size()) {
        if (QListWidgetItem *item = ui->titleListWidget->item(m_currentPostion - 1))
            ui->titleListWidget->scrollToItem(item);
        return;
    }
    selectTab(m_currentPostion + 1);
}

void QuestionSubmissionDetailsWidget::on_preBtn_clicked()
{
    if (m_currentPostion <= 1) {
        if (QListWidgetItem *item = ui->titleListWidget->item(m_currentPostion - 1))
            ui->titleListWidget->scrollToItem(item);
        return;
    }
    selectTab(m_currentPostion - 1);
}

// ---- answer buttons and the right answer --------------------------------------

void QuestionSubmissionDetailsWidget::clearButtons()
{
    qDeleteAll(m_optionButtons);
    m_optionButtons.clear();
}

QPushButton *QuestionSubmissionDetailsWidget::addAnswerButton(const QString &answer, int option,
                                                              const QString &style, bool exclusive)
{
    auto *b = new QPushButton(ui->widget_2);
    b->setCheckable(true);
    b->setAutoExclusive(exclusive);
    b->setProperty("option", option);
    b->setProperty("answer", answer);
    if (option > 0)
        b->setText(answer);
    b->setFixedSize(70, 30);
    b->setStyleSheet(style);
    ui->optionHorizontalLayout->addWidget(b);
    m_optionButtons.append(b);
    return b;
}

QString QuestionSubmissionDetailsWidget::markBars(const QString &right)
{
    QString accuracy = QStringLiteral("0%");
    for (QuestionAnswerItem *bar : qAsConst(m_answerItems)) {
        const bool isRight = bar->answer() == right;
        bar->setRightAnswer(isRight);
        if (isRight)
            accuracy = accuracyText(bar);
        bar->update();
    }
    return accuracy;
}

void QuestionSubmissionDetailsWidget::setJudgeLabel(bool anyChecked, const QString &right)
{
    ui->answerLabel->clear();
    if (!anyChecked)
        ui->answerLabel->setStyleSheet(QString());
    else
        ui->answerLabel->setStyleSheet(
            kJudgeLabelStyle.arg(right == m_trueAnswer ? QStringLiteral("duihao") : QStringLiteral("chahao")));
}

void QuestionSubmissionDetailsWidget::updateRightAnswer()
{
    ui->accuracyLabel->setText(QStringLiteral(" "));
    for (QPushButton *b : qAsConst(m_optionButtons)) {
        b->setAutoExclusive(false);
        b->setChecked(false);
    }
    if (m_questionType != kMultipleChoice) {
        for (QPushButton *b : qAsConst(m_optionButtons))
            b->setAutoExclusive(true);
    }
    bool anyChecked = false;
    QString right;
    if (QuestionTitleItem *tab = currentTab()) {
        right = tab->rightAnswer();
        for (QPushButton *b : qAsConst(m_optionButtons)) {
            if (right.contains(b->property("answer").toString())) {
                b->setChecked(true);
                anyChecked = true;
            }
        }
    }
    ui->answerLabel->setText(right);
    if (m_questionType == kJudge)
        setJudgeLabel(anyChecked, right);
    const QString accuracy = markBars(right);
    if (anyChecked)
        ui->accuracyLabel->setText(accuracy);
}

void QuestionSubmissionDetailsWidget::letterClicked()
{
    QString answer;
    for (QPushButton *b : qAsConst(m_optionButtons)) {
        if (b->isChecked())
            answer += QChar(b->property("option").toInt());
    }
    ui->answerLabel->setText(answer);
    QuestionTitleItem *tab = currentTab();
    if (tab)
        tab->setRightAnswer(answer);
    ui->accuracyLabel->setText(markBars(answer));
    if (tab) {
        qInfo() << "right answer" << answer;
        setRightAnswer(tab->questionId(), answer);
    }
}

void QuestionSubmissionDetailsWidget::judgeClicked(const QString &answer)
{
    setJudgeLabel(true, answer);
    QuestionTitleItem *tab = currentTab();
    if (tab)
        tab->setRightAnswer(answer);
    ui->accuracyLabel->setText(markBars(answer));
    if (tab)
        setRightAnswer(tab->questionId(), answer);
}

// ---- requests ------------------------------------------------------------------

void QuestionSubmissionDetailsWidget::get(const QString &path, const QString &query, Purpose purpose, int qid,
                                          const QString &answer)
{
    // The reply names what it answers, so one for a question or answer that
    // is no longer shown can be told apart.
    const QJsonObject request{{QStringLiteral("purpose"), int(purpose)},
                              {QStringLiteral("acty"), m_acty},
                              {QStringLiteral("qid"), qid},
                              {QStringLiteral("answer"), answer}};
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
    qInfo() << "m_acty" << m_acty;
    get(kPathNotCommitted, queryText({{QStringLiteral("actyguid"), m_acty}}), Purpose::NoAnswer, 0, QString());
}

void QuestionSubmissionDetailsWidget::setRightAnswer(int qid, const QString &answer)
{
    const QByteArray body = HttpSession::formBody({{QStringLiteral("qid"), QString::number(qid)},
                                                   {QStringLiteral("answer"), answer}});
    QPointer<QuestionSubmissionDetailsWidget> self(this);
    KvNetworkManager::instance()->httpPost2(
        HttpSession::instance()->baseUrl(), kPathSetAnswer, body,
        [self](const HttpResult &result) {
            if (self)
                self->HttpCallBack(result);
        },
        QJsonObject{{QStringLiteral("purpose"), int(Purpose::SetAnswer)}});
}

void QuestionSubmissionDetailsWidget::praiseStudents(int kind)
{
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
    PublicUtils::showMask(QRect(15, 15, width() - 30, height() - 30), this);
    auto *award = new AwardItem(this);
    award->move((width() - award->width()) / 2, (height() - award->height()) / 2);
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
    if (purpose == Purpose::SetAnswer)
        return true;
    if (request.value(QStringLiteral("acty")).toString() != m_acty)
        return false;
    if (purpose == Purpose::NoAnswer)
        return true;
    if (request.value(QStringLiteral("qid")).toInt() != currentQuestionId() || !currentTab())
        return false;
    return purpose == Purpose::Statistics || request.value(QStringLiteral("answer")).toString() == m_selectedAnswer;
}

void QuestionSubmissionDetailsWidget::HttpCallBack(const HttpResult &result)
{
    qInfo() << "objective results reply" << result.httpStatus << result.code << result.path;
    const auto purpose = Purpose(result.userData.toObject().value(QStringLiteral("purpose")).toInt());
    if (result.httpStatus != 200 || result.code != 200) {
        qWarning() << "objective results: request" << result.path << "failed, status" << result.httpStatus
                   << "code" << result.code << result.msg << result.errorMsg;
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
        if (m_questionType == kMultipleChoice && num == 0)
            continue;
        auto *item = new QListWidgetItem(ui->listWidget);
        item->setSizeHint(QSize(80, 300));
        auto *bar = new QuestionAnswerItem(ui->listWidget);
        bar->setAnswer(answer, m_questionType == kJudge && answer == m_trueAnswer, m_questionType);
        bar->setTotal(total);
        bar->setCount(num);
        ui->listWidget->setItemWidget(item, bar);
        m_answerItems.insert(answer, bar);
        connect(bar, &QuestionAnswerItem::clickedViewStudents, this, [this](const QString &a) {
            m_viewStudents = true;
            m_selectedAnswer = a;
            getOptionStudents(currentQuestionId(), a, true);
        });
        connect(bar, &QuestionAnswerItem::clickedPraise, this, [this](const QString &a) {
            m_viewStudents = false;
            m_selectedAnswer = a;
            getOptionStudents(currentQuestionId(), a, false);
        });
    }
    ui->answerWidget->setFixedWidth(qMin(80 * m_answerItems.size(), 980));
    updateRightAnswer();
}

bool QuestionSubmissionDetailsWidget::studentIds(const HttpResult &result, QStringList &ids) const
{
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
    m_answerStudents.clear();
    for (const QString &id : qAsConst(ids)) {
        KvMqtt::Student s = UserSession::instance()->findStudent(id);
        if (s.uuid.isEmpty())
            s.uuid = id; // not in the roster: a tile with the default picture
        m_answerStudents.append(s);
    }
    if (!view) {
        praiseStudents(kPraiseKind);
        return;
    }
    if (m_answerStudents.isEmpty())
        return;
    if (m_questionType == kJudge)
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
        if (m_answerMode == 0 && !m_studentIds.contains(id))
            continue;
        KvMqtt::Student s = UserSession::instance()->findStudent(id);
        if (s.uuid.isEmpty())
            s.uuid = id;
        qInfo() << "suuid" << id;
        listed.append(s);
    }
    setNoAnswerNum(listed.size());
    if (listed.isEmpty() || !m_noAnswerWidget)
        return;
    m_noAnswerWidget->setStudentList(listed);
    m_noAnswerWidget->activateWindow();
    m_noAnswerWidget->show();
}

// ---- picture, window buttons, close -------------------------------------------

void QuestionSubmissionDetailsWidget::on_viewTopicBtn_clicked()
{
    if (!m_preview)
        m_preview = QuestionGrabDlg::sharedPreview();
    m_preview->setTitle(tr("view topic"));
    if (m_picturePath.isEmpty() || !QFile::exists(m_picturePath)) {
        m_picturePath = topicPicturePath();
        QDir().mkpath(QFileInfo(m_picturePath).absolutePath());
        if (!m_picture.save(m_picturePath, "PNG"))
            qWarning() << "objective results: the question picture could not be saved to" << m_picturePath;
    }
    m_preview->setImagePath(m_picturePath);
    m_preview->setOperatorVisible(false);
    m_preview->setSelectVisible(false);
    m_preview->raise();
    m_preview->show();
}

void QuestionSubmissionDetailsWidget::on_maxBtn_clicked()
{
    qInfo() << "on_mac_cliecke =====" << ui->answerWidget->height();
    if (isMaximized()) {
        ui->spaceLabel->hide();
        ui->maxBtn->setFixedSize(15, 15);
        ui->maxBtn->setStyleSheet(QStringLiteral(
            "#maxBtn{image: url(:/QuestionGrab/res/image/btn_max.svg);border:0px;}"
            "#maxBtn:pressed{image: url(:/QuestionGrab/res/image/btn_max_press.svg);}"));
        ui->backWidget->setStyleSheet(QStringLiteral("#backWidget{border-image: url(:/QuestionGrab/res/image/img_back.png);}"));
        ui->outerLayout->setContentsMargins(15, 15, 15, 15);
        showNormal();
    } else {
        ui->spaceLabel->show();
        ui->maxBtn->setFixedSize(20, 20);
        ui->maxBtn->setStyleSheet(QStringLiteral(
            "#maxBtn{image: url(:/QuestionGrab/res/image/btn_redu.svg);border:0px;}"
            "#maxBtn:pressed{image: url(:/QuestionGrab/res/image/btn_redu_press.svg);}"));
        ui->backWidget->setStyleSheet(QStringLiteral("#backWidget{background-color: rgb(234,234,234);}"));
        ui->outerLayout->setContentsMargins(0, 0, 0, 0);
        showMaximized();
    }
}

void QuestionSubmissionDetailsWidget::on_minBtn_clicked()
{
    showMinimized();
}

void QuestionSubmissionDetailsWidget::on_closeBtn_clicked()
{
    close();
}

void QuestionSubmissionDetailsWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int barHeight = isMaximized() ? 791 : 490;
    for (QuestionAnswerItem *bar : qAsConst(m_answerItems)) {
        bar->resize(bar->width(), barHeight);
        bar->update();
    }
}

void QuestionSubmissionDetailsWidget::closeEvent(QCloseEvent *event)
{
    if (m_noAnswerWidget)
        m_noAnswerWidget->close();
    m_answerStudentsWidget->close();
    m_studentIds.clear();
    emit closeDetailsWidget();
    QWidget::closeEvent(event);
}
