/*
 * Builds one answer block, fits its height to the content and sends the evaluation that is
 * clicked. Text and pictures arrive separately, and each change goes through updateHeight, which
 * sizes the widget and its list entry and emits sizeChanged. An evaluation is shown at once, sent
 * with a running number and settled in evaluationAnswered, where a failed latest click falls back
 * to the newest value known to be stored. Replies may come in any order, and the running number
 * keeps an old one from overruling a newer one.
 */
#include "QuestionSubjectivaItem.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidgetItem>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "HttpSession.h"
#include "KvNetworkManager.h"
#include "QuestionSubjectPicListDelegate.h"
#include "QuestionSubjectPicListModel.h"
#include "SubjectPicInfo.h"
#include "Toast.h"

namespace {

const QString kEvaluatePath = QStringLiteral("/classroom/v1/imageques/evaluatesubject");

// The object name has to match the on_..._clicked slot of the button, since the slots are
// connected by name.
QPushButton *evaluationButton(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(60, 25);
    b->setCheckable(true);
    b->setStyleSheet(QStringLiteral(
        "QPushButton{background:#FFFFFF;border:1px solid #979797;border-radius:4px;font-size:14px;color:#333333;}"
        "QPushButton:checked{background:#DE6F6F;border:none;color:#FFFFFF;}"));
    return b;
}

} // namespace

QuestionSubjectivaItem::QuestionSubjectivaItem(QWidget *parent)
    : QWidget(parent)
{
    setupForm();
    listView->setAttribute(Qt::WA_AcceptTouchEvents);
    delegate = new QuestionSubjectPicListDelegate(listView);
    model = new QuestionSubjectPicListModel(listView);
    listView->setItemDelegate(delegate);
    listView->setModel(model);
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setFlow(QListView::LeftToRight);
    listView->setWrapping(true);
    listView->setResizeMode(QListView::Adjust);
    listView->setViewMode(QListView::IconMode);
    // The inner list never shows scroll bars: updateHeight makes the block tall enough for all
    // picture rows, and the outer list does the scrolling.
    listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView->setSpacing(0);
    connect(delegate, &QuestionSubjectPicListDelegate::clickedImage, this,
            [this](const QString &path) { emit previewPicture(QVector<QString>{path}, QStringList()); });
    setStyleSheet(QStringLiteral("border-color: rgb(85, 170, 127);"));
}

QuestionSubjectivaItem::~QuestionSubjectivaItem() = default;

void QuestionSubjectivaItem::setupForm()
{
    setObjectName(QStringLiteral("QuestionSubjectivaItem"));
    setWindowTitle(QStringLiteral("璇澈教室"));
    resize(400, 302);
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    backWidget = new QWidget(this);
    backWidget->setObjectName(QStringLiteral("backWidget"));
    backWidget->setStyleSheet(QStringLiteral("#backWidget{background:#F3F3F3;}"));
    outer->addWidget(backWidget);
    auto *v = new QVBoxLayout(backWidget);
    v->setSpacing(0);
    v->setContentsMargins(0, 0, 0, 0);

    spaceWidget = new QWidget(backWidget);
    spaceWidget->setObjectName(QStringLiteral("spaceWidget"));
    spaceWidget->setFixedHeight(10);
    v->addWidget(spaceWidget);

    auto *widget_3 = new QWidget(backWidget);
    widget_3->setObjectName(QStringLiteral("widget_3"));
    widget_3->setFixedHeight(40);
    widget_3->setStyleSheet(QStringLiteral("#widget_3{background:#FFFFFF;}"));
    auto *titleRow = new QHBoxLayout(widget_3);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addSpacing(2);
    titlelabel = new QLabel(widget_3);
    titlelabel->setObjectName(QStringLiteral("titlelabel"));
    titlelabel->setTextFormat(Qt::PlainText);
    titlelabel->setFixedHeight(40);
    titlelabel->setStyleSheet(QStringLiteral("font-size:16px;font-weight:600;color:#333333;"));
    titleRow->addWidget(titlelabel);
    titleRow->addStretch();
    v->addWidget(widget_3);

    textEdit = new QTextEdit(backWidget);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    textEdit->setAcceptRichText(false);
    textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->setStyleSheet(QStringLiteral(
        "QTextEdit{border:none;background:#FFFFFF;font-size:14px;font-family:\"PingFang SC\";font-weight:400;color:#333333;}"));
    v->addWidget(textEdit);

    auto *widget = new QWidget(backWidget);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setMinimumHeight(20);
    widget->setStyleSheet(QStringLiteral("#widget{background:#FFFFFF;}"));
    auto *pictures = new QVBoxLayout(widget);
    pictures->setContentsMargins(0, 0, 0, 0);
    listView = new QListView(widget);
    listView->setObjectName(QStringLiteral("listView"));
    listView->setStyleSheet(QStringLiteral("QListView{border:none;background:#FFFFFF;}"));
    pictures->addWidget(listView);
    v->addWidget(widget, 1);

    bottomWidget = new QWidget(backWidget);
    bottomWidget->setObjectName(QStringLiteral("bottomWidget"));
    bottomWidget->setFixedHeight(48);
    bottomWidget->setStyleSheet(QStringLiteral("#bottomWidget{background:#FFFFFF;}"));
    auto *buttons = new QHBoxLayout(bottomWidget);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addStretch();
    outstandingBtn = evaluationButton(tr("Excellent"), "outstandingBtn", bottomWidget);
    goodBtn = evaluationButton(tr("Good"), "goodBtn", bottomWidget);
    badBtn = evaluationButton(tr("To improve"), "badBtn", bottomWidget);
    buttons->addWidget(outstandingBtn);
    buttons->addSpacing(6);
    buttons->addWidget(goodBtn);
    buttons->addSpacing(6);
    buttons->addWidget(badBtn);
    buttons->addSpacing(9);
    v->addWidget(bottomWidget);
    // The ids 1, 2 and 3 are also the values sent as evaluatetype and the range setEvaluate
    // accepts. Change the ids, the three click slots and that range together.
    m_buttons = new QButtonGroup(this);
    m_buttons->setExclusive(true);
    m_buttons->addButton(outstandingBtn, 1);
    m_buttons->addButton(goodBtn, 2);
    m_buttons->addButton(badBtn, 3);

    auto *line = new QLabel(backWidget);
    line->setObjectName(QStringLiteral("label"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#D8D8D8;"));
    v->addWidget(line);

    QMetaObject::connectSlotsByName(this);
}

void QuestionSubjectivaItem::setTitle(const QString &title)
{
    titlelabel->setText(title);
}

void QuestionSubjectivaItem::setAnswerText(const QString &text)
{
    textEdit->setPlainText(text);
    updateHeight();
}

// A value outside 1 to 3 leaves the buttons as they are. Checking a button from code emits no
// clicked signal, so nothing is sent; the value is also kept as the one to return to when a later
// click fails.
void QuestionSubjectivaItem::setEvaluate(int type)
{
    if (type < 1 || type > 3)
        return;
    checkEvaluation(type);
    m_confirmed = type;
}

// A type without a button, such as the 0 that m_confirmed starts with, unchecks all three.
void QuestionSubjectivaItem::checkEvaluation(int type)
{
    if (QAbstractButton *b = m_buttons->button(type)) {
        b->setChecked(true);
        return;
    }
    // None: an exclusive group keeps one button checked, so step out of it.
    m_buttons->setExclusive(false);
    for (QAbstractButton *b : m_buttons->buttons())
        b->setChecked(false);
    m_buttons->setExclusive(true);
}

int QuestionSubjectivaItem::checkedEvaluation() const
{
    // The group reports -1 when nothing is checked, which becomes 0 here.
    return qMax(0, m_buttons->checkedId());
}

int QuestionSubjectivaItem::pictureCount() const
{
    return model->rowCount();
}

void QuestionSubjectivaItem::setSpaceVisible(bool visible)
{
    spaceWidget->setVisible(visible);
}

void QuestionSubjectivaItem::setBackMargins(int left, int top, int right, int bottom)
{
    backWidget->layout()->setContentsMargins(left, top, right, bottom);
}

// The delegate has to get the new sizes first, since updateHeight multiplies its cell height by
// the number of picture rows.
void QuestionSubjectivaItem::setPictureSize(const QSize &cell, const QSize &picture)
{
    delegate->setSize(cell, picture);
    listView->viewport()->update();
    updateHeight();
}

void QuestionSubjectivaItem::addImage(const QString &path)
{
    // The same picture fetched twice (answers asked for again while it was
    // on its way) is shown once.
    for (int row = 0; row < model->rowCount(); ++row) {
        // infoOf is used without a null test because each row of this model holds a record.
        // Pictures are compared by path alone.
        if (QuestionSubjectPicListDelegate::infoOf(model->index(row, 0))->path == path)
            return;
    }
    auto *info = new SubjectPicInfo;
    info->path = path;
    // The model owns the record from here on and deletes it in its destructor.
    model->addPicture(info);
    updateHeight();
}

void QuestionSubjectivaItem::setBottomSpaceLine(bool top, bool bottom)
{
    if (top && bottom)
        bottomWidget->setStyleSheet(QStringLiteral("#bottomWidget{background: #FFFFFF;border-top:1px  solid #D8D8D8;}"));
    else if (top)
        bottomWidget->setStyleSheet(QStringLiteral("#bottomWidget{background: #FFFFFF;border-bottom:1px  solid #D8D8D8;}"));
    else if (bottom)
        bottomWidget->setStyleSheet(QStringLiteral("#bottomWidget{background: #FFFFFF;border-top:1px  solid #F3F3F3;}"));
}

// Measures the text, counts the picture rows and sets the heights. Column count, detail mode and
// list item only take effect here and their setters do not call it, so set them first or call this
// afterwards. Without a list item just the text box is resized and the signal emitted.
void QuestionSubjectivaItem::updateHeight()
{
    QTextDocument *doc = textEdit->document();
    // The text has to be wrapped at the visible width before its height is read, or the number of
    // lines would belong to another width.
    doc->setTextWidth(textEdit->viewport()->width());
    // Adds 6 percent to the measured height and cuts the fraction: 40 becomes 42.
    textEdit->setFixedHeight(int(doc->size().height() * 1.06));

    const int n = model->rowCount();
    // Division rounded up: 3 pictures in 2 columns give (3 + 1) / 2 = 2 rows, and no pictures give
    // 0. A column count of 0 or less also gives 0 instead of dividing by zero.
    const int rows = columnCount > 0 ? (n + columnCount - 1) / columnCount : 0;
    if (listItem) {
        // With a bottom bar of 48, text of 42, a title of 40 and two rows of 205 outside detail
        // mode, this gives 48 + 42 + 40 + 410 + 10 = 550.
        const int h = bottomWidget->height() + textEdit->height() + titlelabel->height()
                      + rows * delegate->cellSize().height() + (detailMode ? 20 : 10);
        listItem->setSizeHint(QSize(listItem->sizeHint().width(), h));
        // Subtracting the negative dy makes the widget taller than its list entry: by 1 with
        // pictures, so 550 becomes 551, and by 15 without. In detail mode both are equal.
        const int dy = detailMode ? 0 : (rows > 0 ? -1 : -15);
        setFixedHeight(h - dy);
    }
    emit sizeChanged();
}

void QuestionSubjectivaItem::on_outstandingBtn_clicked()
{
    sendEvaluation(1);
}

void QuestionSubjectivaItem::on_goodBtn_clicked()
{
    sendEvaluation(2);
}

void QuestionSubjectivaItem::on_badBtn_clicked()
{
    sendEvaluation(3);
}

// The clicked button is already checked when this runs, so the choice shows before the service has
// answered. Each click gets the next number, and clicking the checked button again sends once
// more.
void QuestionSubjectivaItem::sendEvaluation(int type)
{
    evaluateType = type;
    const int seq = ++m_sent;
    // Marks the evaluation as pending. It also stops late replies to earlier clicks from moving
    // the buttons while this one is open.
    m_latestDone = false;
    const QByteArray body = HttpSession::formBody({{QStringLiteral("actyguid"), actyGuid},
                                                   {QStringLiteral("qid"), QString::number(questionId)},
                                                   {QStringLiteral("studentid"), studentId},
                                                   {QStringLiteral("evaluatetype"), QString::number(evaluateType)},
                                                   {QStringLiteral("source"), QString::number(1)}});
    // The block may be deleted before the reply comes, for instance when the list is filled anew.
    // The result is then still logged, but no member is touched.
    const QPointer<QuestionSubjectivaItem> self(this);
    KvNetworkManager::instance()->httpPost2(
        HttpSession::instance()->baseUrl(), kEvaluatePath, body, [self, seq, type](const HttpResult &result) {
            qDebug().noquote() << "evaluatesubject:" << result.httpStatus << result.code << result.msg;
            // Both the HTTP status and the code in the result must be 200 for the evaluation to
            // count as stored.
            const bool ok = result.httpStatus == 200 && result.code == 200;
            if (!ok)
                qWarning().noquote() << "evaluation not stored:" << result.httpStatus << result.code << result.errorMsg;
            if (self)
                self->evaluationAnswered(seq, type, ok);
        });
}

// Say nothing is stored yet, click 1 sends type 1 and click 2 sends type 3. If reply 2 fails
// first, the buttons go back to none; when reply 1 then succeeds, type 1 becomes the confirmed
// value and its button is checked. If reply 2 succeeds first, type 3 is confirmed under number 2,
// and a later success of reply 1 changes nothing because 1 is not greater than 2.
void QuestionSubjectivaItem::evaluationAnswered(int seq, int type, bool ok)
{
    if (ok && seq > m_confirmedSeq) {
        m_confirmed = type;
        m_confirmedSeq = seq;
    }
    if (seq == m_sent) {
        m_latestDone = true;
        m_latestFailed = !ok;
        if (ok)
            return;
        // Undoes the early display: the button of the newest stored value is checked again, or
        // none if there is no such value.
        checkEvaluation(m_confirmed);
        if (!m_toast)
            m_toast = new Toast(this);
        m_toast->showTip(tr("Evaluation not saved"), 0, window());
    } else if (ok && m_latestDone && m_latestFailed) {
        // An earlier click was stored after the latest one failed.
        checkEvaluation(m_confirmed);
    }
}
