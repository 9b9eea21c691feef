/*
 * Drives the result window of a screenshot question: a row of question tabs, the answer buttons,
 * and the answer bars with their accuracy. setQuestionType must run before setOptionNum, which
 * reads the type to decide whether letter buttons are built. Tabs are keyed from 1, and
 * m_currentPostion picks the one whose question id goes into requests and whose right answer is
 * remembered. A click on an answer button writes to that tab, marks the matching bar and passes
 * the answer on; updateRightAnswer works the other way and restores buttons, label and bars from
 * the tab.
 */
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
#include <QStandardPaths>

#include "KvPhotoPreviewWidget.h"
#include "NcFramelessHelper.h"
#include "PublicUtils.h"
#include "QuestionAnswerItem.h"
#include "QuestionGrabDlg.h"
#include "QuestionNoAnswerWidget.h"
#include "QuestionTitleItem.h"
#include "SubmissionDetailsForm.h"

namespace {


const QString kLetterStyle = QStringLiteral(
    "QPushButton{background-color: #FFFFFF;border-radius:4px;font-size: 16px;color: #333333;border: 1px solid #979797;}"
    "QPushButton:checked{background-color: #FFFFFF;border-radius:4px;font-size: 16px;color: #DE6F6F;border: 1px solid #DE6F6F;;}");
// The marker %1 occurs twice and a single arg() fills both: "duihao" gives duihao.svg for the
// unchecked state and duihao_select.svg for the checked one.
const QString kJudgeStyle = QStringLiteral(
    "QPushButton{image:url(:/QuestionGrab/res/image/%1.svg);border: 1px solid #979797;padding:8px;border-radius:5px;}"
    "QPushButton:checked{image:url(:/QuestionGrab/res/image/%1_select.svg);border: 1px solid #DE6F6F;;}");
const QString kJudgeLabelStyle = QStringLiteral(
    "QLabel{image:url(:/QuestionGrab/res/image/%1_select.svg);border:0px;padding:2px;padding-right:80px;}");

// Rounds the ratio to two decimals before scaling, so the percentage is a whole number. A ratio of
// 0.2857 becomes "0.29"; times 100 that is 28.999999999999996 in floating point, which the six
// significant digits of 'g' print as 29, giving "29%".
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
    // Both scroll bars are hidden, so dragging with the left button is how the user moves the row;
    // per-pixel scrolling lets it follow the drag instead of jumping by whole items.
    QScroller::grabGesture(list->viewport(), QScroller::LeftMouseButtonGesture);
}

} // namespace

QuestionSubmissionDetailsWidget::QuestionSubmissionDetailsWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new SubmissionDetailsForm)
{
    ui->setupUi(this);
    initUI();
    // Links slots such as on_nextBtn_clicked to child objects by name. The children must exist by
    // now, and renaming a button or its slot breaks the link without a compile error.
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

    // Created once here, unlike m_noAnswerWidget, which starts out null; closeEvent relies on this
    // and closes it without a null check.
    m_answerStudentsWidget = new QuestionNoAnswerWidget(this);
    setupRow(ui->listWidget, 0);
    setupRow(ui->titleListWidget, 2);
    ui->spaceLabel->hide();
    connect(ui->titleListWidget, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        setAllTitlesSelected(false);
        // The clicked row is matched to its key through the tab widget it holds. Keys start at 1,
        // so 0 stands for no match: the lookup below then yields null and no tab is selected or
        // queried.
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

// Clears what the previous type left in the labels, then builds the two judge buttons if needed.
// For other types the old buttons stay until setOptionNum replaces them.
void QuestionSubmissionDetailsWidget::setQuestionType(int type)
{
    ui->answerLabel->clear();
    ui->answerLabel->setStyleSheet(QString());
    ui->accuracyLabel->clear();
    m_questionType = type;
    if (type != QuestionGrabDlg::Judge)
        return;
    clearButtons();
    m_optionCount = 2;
    // Options -1 and 0 are both not positive, so addAnswerButton leaves the text empty and the
    // style's picture is what shows.
    QPushButton *tick = addAnswerButton(m_trueAnswer, -1, kJudgeStyle.arg(QStringLiteral("duihao")), true);
    QPushButton *cross = addAnswerButton(m_falseAnswer, 0, kJudgeStyle.arg(QStringLiteral("chahao")), true);
    connect(tick, &QPushButton::clicked, this, [this] { judgeClicked(m_trueAnswer); });
    connect(cross, &QPushButton::clicked, this, [this] { judgeClicked(m_falseAnswer); });
}

// Builds letter buttons for type 0 and multiple choice, and leaves other types untouched so that
// the judge buttons survive. Existing buttons are deleted first, which lets it be called again
// with a different count.
void QuestionSubmissionDetailsWidget::setOptionNum(int count)
{
    if (m_questionType != 0 && m_questionType != QuestionGrabDlg::MultipleChoice)
        return;
    ui->answerLabel->setStyleSheet(QStringLiteral("QLabel{font-size: 24px;color: #DE6F6F;}"));
    clearButtons();
    m_optionCount = count;
    for (int i = 0; i < count; ++i) {
        // Counts up from 'A': with i = 3 the code is 65 + 3 = 68, the letter D. The same code is
        // stored as the button's option, and letterClicked turns it back into a character.
        const QChar letter(QLatin1Char('A').unicode() + i);
        QPushButton *b = addAnswerButton(QString(letter), letter.unicode(), kLetterStyle,
                                         m_questionType != QuestionGrabDlg::MultipleChoice);
        connect(b, &QPushButton::clicked, this, &QuestionSubmissionDetailsWidget::letterClicked);
    }
    qInfo() << "option buttons" << count << m_optionButtons.size();
}

// Nothing is written to disk here; on_viewTopicBtn_clicked saves the picture when the path is
// empty or its file is gone.
void QuestionSubmissionDetailsWidget::setScreenshot(const QPixmap &picture, const QString &path)
{
    m_picture = picture;
    m_picturePath = path;
}

void QuestionSubmissionDetailsWidget::setAnswerMode(int mode)
{
    m_answerMode = mode;
    ui->accuracyTextLabel->setVisible(mode != QuestionGrabDlg::RushAnswer);
    ui->accuracyLabel->setVisible(mode != QuestionGrabDlg::RushAnswer);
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

// Replaces the tabs and returns to the first question. The map is emptied together with the list,
// so that no key still points to a deleted tab.
void QuestionSubmissionDetailsWidget::setQuestionList(const QJsonArray &list)
{
    ui->titleListWidget->clear();
    qDeleteAll(m_titleItems);
    m_titleItems.clear();
    m_questionCount = list.size();
    m_currentPostion = 1;
    // The first question's statistics are asked for before its tabs are
    // built: building them waits on the window system, the service need not.
    if (!list.isEmpty())
        getQuestionStatistical(list.at(0).toObject().value(QStringLiteral("id")).toInt());
    // i is the tab's key and shown position, so the array entry is i - 1 and the first question
    // gets key 1, the value m_currentPostion was just given.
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
    // Allows 75 pixels for a question up to a limit: 15 questions take 1125, while 16 would need
    // 1200 and are held to 1140, leaving the rest to scrolling.
    ui->titleListWidget->setFixedWidth(qMin(75 * m_questionCount, 1140));
}

// ---- tabs --------------------------------------------------------------------

QuestionTitleItem *QuestionSubmissionDetailsWidget::currentTab() const
{
    return m_titleItems.value(m_currentPostion);
}

// Returns 0 when the current position has no tab, for example before a list was set.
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

// Takes the position counted from 1, while list rows count from 0, hence index - 1 below. The
// position is stored before the tab is looked up, so callers check the bounds first; an index
// without a tab would leave nothing selected.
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
    // On the last tab there is nowhere to go, so the row is just scrolled back to it in case the
    // user dragged it out of view. No new request is sent.
    if (m_currentPostion >= m_titleItems.size()) {
        if (QListWidgetItem *item = ui->titleListWidget->item(m_currentPostion - 1))
            ui->titleListWidget->scrollToItem(item);
        return;
    }
    selectTab(m_currentPostion + 1);
}

void QuestionSubmissionDetailsWidget::on_preBtn_clicked()
{
    // Also covers position 0, which has no tab: item(-1) returns null and the click does nothing.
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

// Creates a checkable button and records it for clearButtons. The "answer" property is what
// updateRightAnswer compares with the stored answer, and "option" is the character code
// letterClicked reads; a positive option also makes the answer visible as text.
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

// Compares whole answers, so for "AC" the bar answered "AC" is marked and the bars "A" and "C" are
// not. Bars that do not match lose an earlier mark in the same pass.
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

// Shows the judge answer as a picture instead of text. With nothing checked the style is emptied,
// which removes the picture of the previous question.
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
    // Qt refuses to uncheck the checked button of an auto-exclusive group, so exclusivity is
    // lifted before clearing. It is restored afterwards except for multiple choice, where several
    // buttons may stay checked.
    for (QPushButton *b : qAsConst(m_optionButtons)) {
        b->setAutoExclusive(false);
        b->setChecked(false);
    }
    if (m_questionType != QuestionGrabDlg::MultipleChoice) {
        for (QPushButton *b : qAsConst(m_optionButtons))
            b->setAutoExclusive(true);
    }
    bool anyChecked = false;
    QString right;
    if (QuestionTitleItem *tab = currentTab()) {
        right = tab->rightAnswer();
        for (QPushButton *b : qAsConst(m_optionButtons)) {
            // A stored "BD" contains both "B" and "D", so both buttons are checked; an empty
            // stored answer checks none.
            if (right.contains(b->property("answer").toString())) {
                b->setChecked(true);
                anyChecked = true;
            }
        }
    }
    // Must precede setJudgeLabel, which clears the text again; in the other order a judge question
    // would show the bare letter over its picture.
    ui->answerLabel->setText(right);
    if (m_questionType == QuestionGrabDlg::Judge)
        setJudgeLabel(anyChecked, right);
    // Runs even when no button was checked, so that marks from the previous question disappear;
    // the accuracy then stays blank instead of reading "0%".
    const QString accuracy = markBars(right);
    if (anyChecked)
        ui->accuracyLabel->setText(accuracy);
}

// Rebuilds the answer from the checked buttons in button order, whatever order they were clicked
// in: B and D, codes 66 and 68, give "BD". With multiple choice the last letter can be unchecked,
// which yields an empty answer that is stored and passed on like the others.
void QuestionSubmissionDetailsWidget::letterClicked()
{
    QString answer;
    for (QPushButton *b : qAsConst(m_optionButtons)) {
        if (b->isChecked())
            answer += QChar(b->property("option").toInt());
    }
    ui->answerLabel->setText(answer);
    // The answer is kept on the tab so that updateRightAnswer can restore it when the user comes
    // back to this question.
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

void QuestionSubmissionDetailsWidget::on_viewTopicBtn_clicked()
{
    // The preview is shared and not owned here. The QPointer turns null if it gets deleted, and
    // the next click then fetches it again.
    if (!m_preview)
        m_preview = QuestionGrabDlg::sharedPreview();
    m_preview->setTitle(tr("view topic"));
    // Falls back to saving the stored picture when the given file is missing. The folder is
    // created first because saving an image does not create directories. A failed save is logged,
    // and the preview still opens with that path.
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
    // Tests the state before the change, so this branch restores the window. Button picture,
    // background and margins are switched before the window state.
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
    // Bars have one fixed height per window state, so toggling between maximized and normal
    // resizes them here while their width is kept.
    const int barHeight = isMaximized() ? 791 : 490;
    for (QuestionAnswerItem *bar : qAsConst(m_answerItems)) {
        bar->resize(bar->width(), barHeight);
        bar->update();
    }
}

// Closes the student windows along with this one and tells listeners. The student ids are dropped,
// so they have to be set again before the window is reused.
void QuestionSubmissionDetailsWidget::closeEvent(QCloseEvent *event)
{
    if (m_noAnswerWidget)
        m_noAnswerWidget->close();
    m_answerStudentsWidget->close();
    m_studentIds.clear();
    emit closeDetailsWidget();
    QWidget::closeEvent(event);
}
