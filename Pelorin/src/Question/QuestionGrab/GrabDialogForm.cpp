/*
 * Builds the widget tree of the screenshot question dialog in one pass of setupUi and leaves
 * pointers to the widgets in public members. The local helpers give captions and checkable buttons
 * a common look, while the button texts come from QuestionGrabDlg by code, so form and dialog
 * share one source of names. Order matters inside setupUi: typeButtons() and modeButtons() read
 * the members, so each loop over them must follow the creation of its buttons.
 */
#include "GrabDialogForm.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuestionGrabDlg.h"
#include "SpinBox.h"

namespace {

// GrabDialogForm is no QObject and so has no tr() of its own; the fixed context makes these texts
// share the translations of QuestionGrabDlg.
QString tr(const char *text)
{
    return QCoreApplication::translate("QuestionGrabDlg", text);
}

const QString kChoiceStyle = QStringLiteral(
    "QToolButton{background:#FFFFFF;border:1px solid #BCBCBC;border-radius:4px;font-size:14px;color:#333333;}"
    "QToolButton:checked{background:#DE6F6F;border:1px solid #DE6F6F;color:#FFFFFF;}");

QLabel *caption(const QString &text, const char *name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setStyleSheet(QStringLiteral("font-size:14px;color:#333333;"));
    return l;
}

QToolButton *choice(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setCheckable(true);
    b->setFixedSize(70, 32);
    b->setStyleSheet(kChoiceStyle);
    return b;
}

} // namespace

// Call once, on a widget that has no layout yet. The widgets become descendants of content and are
// destroyed with it, so the pointers kept here must not be used after content is gone.
void GrabDialogForm::setupUi(QWidget *content)
{
    content->setObjectName(QStringLiteral("QuestionGrabDlg"));
    content->setMinimumSize(340, 460);
    content->setMaximumSize(364, 460);
    content->resize(360, 460);
    content->setWindowTitle(tr("Screenshot question"));

    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(20, 10, 20, 20);
    v->setSpacing(10);

    auto *top = new QHBoxLayout;
    titleLabel = new QLabel(tr("Screenshot question"), content);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    closeBtn = new QToolButton(content);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(23, 23);
    closeBtn->setStyleSheet(QStringLiteral(
        "QToolButton{border:none;image:url(:/QuestionGrab/res/image/grab_dialog_close.svg);}"
        "QToolButton:hover,QToolButton:pressed{image:url(:/QuestionGrab/res/image/grab_dialog_close_press.svg);}"));
    top->addWidget(titleLabel);
    top->addStretch();
    top->addWidget(closeBtn);
    v->addLayout(top);

    label_5 = caption(tr("Question type"), "label_5", content);
    v->addWidget(label_5);
    auto *types = new QHBoxLayout;
    singleBtn = choice(QuestionGrabDlg::typeText(0), "singleBtn", content);
    mulBtn = choice(QuestionGrabDlg::typeText(1), "mulBtn", content);
    judgeBtn = choice(QuestionGrabDlg::typeText(2), "judgeBtn", content);
    subBtn = choice(QuestionGrabDlg::typeText(3), "subBtn", content);
    typeGroup = new QButtonGroup(content);
    // addButton() without an id hands out negative ids from -2 downwards, so checkedId() is not
    // the type code. The code is the button's position in typeButtons(), for example 2 for
    // judgeBtn.
    for (QToolButton *b : typeButtons()) {
        types->addWidget(b);
        typeGroup->addButton(b);
    }
    // The group is exclusive by default, so with one button checked here a click can move the
    // choice but not leave the row empty.
    singleBtn->setChecked(true);
    v->addLayout(types);

    label = caption(tr("Number of questions"), "label", content);
    v->addWidget(label);
    SpinWidget = new SpinBox(content);
    SpinWidget->setObjectName(QStringLiteral("SpinWidget"));
    v->addWidget(SpinWidget);

    optionWidget = new QWidget(content);
    optionWidget->setObjectName(QStringLiteral("optionWidget"));
    auto *options = new QHBoxLayout(optionWidget);
    options->setContentsMargins(0, 0, 0, 0);
    label_2 = caption(tr("Number of options"), "label_2", optionWidget);
    options->addWidget(label_2);
    const char *names[] = {"radioButton_2", "radioButton_3", "radioButton_4", "radioButton_5", "radioButton_6"};
    // Addresses of the members, so that the loop can fill them: i = 0 puts button 2 into
    // radioButton_2, i = 4 puts button 6 into radioButton_6.
    QRadioButton **buttons[] = {&radioButton_2, &radioButton_3, &radioButton_4, &radioButton_5, &radioButton_6};
    for (int i = 0; i < 5; ++i) {
        *buttons[i] = new QRadioButton(QString::number(i + 2), optionWidget);
        (*buttons[i])->setObjectName(QLatin1String(names[i]));
        options->addWidget(*buttons[i]);
    }
    // Radio buttons with the same parent exclude each other, so this row needs no button group.
    radioButton_2->setChecked(true);
    v->addWidget(optionWidget);

    label_3 = caption(tr("Answer mode"), "label_3", content);
    v->addWidget(label_3);
    auto *modes = new QGridLayout;
    allBtn = choice(QuestionGrabDlg::modeText(0), "allBtn", content);
    appointBtn = choice(QuestionGrabDlg::modeText(1), "appointBtn", content);
    raiseBtn = choice(QuestionGrabDlg::modeText(2), "raiseBtn", content);
    randomBtn = choice(QuestionGrabDlg::modeText(3), "randomBtn", content);
    rushBtn = choice(QuestionGrabDlg::modeText(4), "rushBtn", content);
    modeGroup = new QButtonGroup(content);
    for (QToolButton *b : modeButtons()) {
        // Replaces the 70 x 32 size set by choice().
        b->setFixedSize(90, 32);
        modeGroup->addButton(b);
    }
    modes->addWidget(allBtn, 0, 0);
    modes->addWidget(appointBtn, 0, 1);
    modes->addWidget(raiseBtn, 0, 2);
    modes->addWidget(randomBtn, 2, 0);
    modes->addWidget(rushBtn, 2, 1);
    allBtn->setChecked(true);
    v->addLayout(modes);
    // Takes up the spare height, which keeps the screenshot button at the bottom.
    v->addStretch();

    reSendBtn = new QToolButton(content);
    reSendBtn->setObjectName(QStringLiteral("reSendBtn"));
    reSendBtn->setText(tr("Screenshot"));
    reSendBtn->setFixedSize(133, 41);
    reSendBtn->setStyleSheet(QStringLiteral(
        "QToolButton{background:#DE6F6F;border:none;border-radius:4px;font-size:14px;color:#FFFFFF;}"
        "QToolButton:pressed{background:#BA5757;}"));
    v->addWidget(reSendBtn, 0, Qt::AlignHCenter);
}
