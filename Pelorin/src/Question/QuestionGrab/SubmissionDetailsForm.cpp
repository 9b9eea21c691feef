/*
 * Builds the whole widget tree of the objective results window in one pass and leaves pointers to
 * the widgets its owner works with. Small factories create labels, buttons and panels whose object
 * names double as style sheet selectors; setupUi then stacks the title row, the middle panel and
 * the tab row inside backWidget. The two outer rows have fixed heights, so the middle panel takes
 * up any change in window height. No signals are connected and the lists stay empty here.
 */
#include "SubmissionDetailsForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Texts are looked up under the window class's context, so the strings passed in must match the
// source texts filed there. Without a translation the source text itself is returned.
QString tr(const char *text)
{
    return QCoreApplication::translate("QuestionSubmissionDetailsWidget", text);
}

// The chained calls fill the lowest placeholder first: 16 and "#333333" give
// "font-size:16px;color:#333333;".
QLabel *label(const QString &text, const char *name, int px, const char *colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;").arg(px).arg(QLatin1String(colour)));
    return l;
}

// Since the rule selects by #name, it applies to this button alone. For "minBtn" and "btn_min" the
// images are btn_min.svg and, while pressed, btn_min_press.svg.
QPushButton *imageButton(const char *name, const char *image, int size, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(size, size);
    b->setStyleSheet(QStringLiteral("#%1{image: url(:/QuestionGrab/res/image/%2.svg);border:0px;}"
                                    "#%1:pressed{image: url(:/QuestionGrab/res/image/%2_press.svg);}")
                         .arg(QLatin1String(name), QLatin1String(image)));
    return b;
}

// The "_dis" image is the normal look and the plain one appears while the button is pressed: "pre"
// shows pre_dis.svg at rest and pre.svg when held down.
QPushButton *pageButton(const char *name, const char *image, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(50, 50);
    b->setStyleSheet(QStringLiteral("QPushButton{border-image:url(:/QuestionGrab/res/image/%1_dis.svg);}"
                                    "QPushButton:pressed{border-image:url(:/QuestionGrab/res/image/%1.svg);}")
                         .arg(QLatin1String(image)));
    return b;
}

QPushButton *redButton(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(105, 30);
    b->setStyleSheet(QStringLiteral("QPushButton{background-color:#DE6F6F;border-radius:4px;font-size:14px;color:#FFFFFF;}"
                                    "QPushButton:pressed{background-color:#BA5757;}"));
    return b;
}

// The rule is bound to the panel's name, so the white background does not spread to its children.
// The corners argument is pasted in as raw declarations and must end with a semicolon or be empty,
// as for widget_2.
QWidget *whitePanel(const char *name, const char *corners, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    // Asks Qt to paint the background from the style sheet.
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#%1{background-color:#FFFFFF;%2}").arg(QLatin1String(name), QLatin1String(corners)));
    return w;
}

} // namespace

// Meant to run once on a window that has no layout yet; until then every pointer of the form is
// null. The widgets are owned by window through their parents, so the form object deletes nothing
// and its pointers are valid only as long as window lives.
void SubmissionDetailsForm::setupUi(QWidget *window)
{
    window->setObjectName(QStringLiteral("QuestionSubmissionDetailsWidget"));
    window->resize(1310, 750);
    window->setWindowTitle(tr("Classroom"));

    outerLayout = new QVBoxLayout(window);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    backWidget = new QWidget(window);
    backWidget->setObjectName(QStringLiteral("backWidget"));
    backWidget->setStyleSheet(QStringLiteral("#backWidget{border-image: url(:/QuestionGrab/res/image/img_back.png);}"));
    outerLayout->addWidget(backWidget);
    auto *back = new QVBoxLayout(backWidget);
    // At the initial 1310 x 750 these margins leave 1280 x 720; after the 44 px title and 50 px
    // tab row, the middle panel gets 626 px of height.
    back->setContentsMargins(15, 15, 15, 15);
    back->setSpacing(0);

    titleWidget = whitePanel("titleWidget", "border-top-left-radius:5px;border-top-right-radius:5px;", backWidget);
    titleWidget->setFixedHeight(44);
    auto *title = new QHBoxLayout(titleWidget);
    title->setContentsMargins(20, 0, 20, 0);
    title->setSpacing(20);
    titleLabel = label(QStringLiteral("单选-全体答题"), "titleLabel", 16, "#333333", titleWidget);
    // Keeps any title set later from being interpreted as rich text.
    titleLabel->setTextFormat(Qt::PlainText);
    minBtn = imageButton("minBtn", "btn_min", 15, titleWidget);
    maxBtn = imageButton("maxBtn", "btn_max", 15, titleWidget);
    closeBtn = imageButton("closeBtn", "btn_close", 15, titleWidget);
    title->addWidget(titleLabel);
    title->addStretch();
    title->addWidget(minBtn);
    title->addWidget(maxBtn);
    title->addWidget(closeBtn);
    back->addWidget(titleWidget);

    widget_2 = whitePanel("widget_2", "", backWidget);
    auto *middle = new QVBoxLayout(widget_2);
    middle->setContentsMargins(0, 20, 0, 10);
    // Created without a parent; addLayout below hands it to the middle layout, which then owns it.
    auto *accuracyRow = new QHBoxLayout;
    accuracyTextLabel = label(tr("Accuracy: "), "accuracyTextLabel", 16, "#333333", widget_2);
    accuracyLabel = label(QString(), "accuracyLabel", 24, "#DE6F6F", widget_2);
    label_4 = label(tr("Right answer: "), "label_4", 16, "#333333", widget_2);
    answerLabel = label(QString(), "answerLabel", 24, "#DE6F6F", widget_2);
    // A fixed size keeps the centred row from shifting when the answer text changes length.
    answerLabel->setFixedSize(100, 20);
    accuracyRow->addStretch();
    accuracyRow->addWidget(accuracyTextLabel);
    accuracyRow->addWidget(accuracyLabel);
    accuracyRow->addSpacing(40);
    accuracyRow->addWidget(label_4);
    accuracyRow->addWidget(answerLabel);
    accuracyRow->addStretch();
    middle->addLayout(accuracyRow);

    widget3 = new QWidget(widget_2);
    widget3->setObjectName(QStringLiteral("widget3"));
    auto *bars = new QHBoxLayout(widget3);
    preBtn = pageButton("preBtn", "pre", widget3);
    answerWidget = new QWidget(widget3);
    answerWidget->setObjectName(QStringLiteral("answerWidget"));
    // The fixed width keeps the paging buttons in place however many entries the list holds. With
    // two 50 px buttons the bars need 1080 px plus margins and spacing, which fits the 1280 px
    // inside the frame.
    answerWidget->setFixedWidth(980);
    auto *barBox = new QVBoxLayout(answerWidget);
    barBox->setContentsMargins(0, 0, 0, 0);
    listWidget = new QListWidget(answerWidget);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    listWidget->setMaximumWidth(980);
    listWidget->setStyleSheet(QStringLiteral("QListWidget{background:transparent;border:none;}"
                                             "QListWidget::item{padding-left:13px;}"));
    barBox->addWidget(listWidget);
    nextBtn = pageButton("nextBtn", "next", widget3);
    bars->addStretch();
    bars->addWidget(preBtn);
    bars->addWidget(answerWidget);
    bars->addWidget(nextBtn);
    bars->addStretch();
    // The stretch factor gives this row the panel's spare height, so the accuracy row stays at the
    // top and the setting row at the bottom.
    middle->addWidget(widget3, 1);

    auto *setRow = new QHBoxLayout;
    label_6 = label(tr("Set answer: "), "label_6", 16, "#333333", widget_2);
    // Left empty here, as a slot between the caption and the gap where option widgets can be
    // inserted without touching the rest of the row.
    optionHorizontalLayout = new QHBoxLayout;
    optionHorizontalLayout->setSpacing(10);
    // A label without text that holds 120 px open. Being a widget, it can be hidden or resized
    // later, unlike the fixed spacing before it.
    spaceLabel = new QLabel(widget_2);
    spaceLabel->setObjectName(QStringLiteral("spaceLabel"));
    spaceLabel->setFixedWidth(120);
    viewTopicBtn = redButton(tr("view topic"), "viewTopicBtn", widget_2);
    noAnswerBtn = redButton(tr("noAnswer"), "noAnswerBtn", widget_2);
    setRow->addStretch();
    setRow->addWidget(label_6);
    setRow->addLayout(optionHorizontalLayout);
    setRow->addSpacing(60);
    setRow->addWidget(spaceLabel);
    setRow->addWidget(viewTopicBtn);
    setRow->addSpacing(20);
    setRow->addWidget(noAnswerBtn);
    setRow->addStretch();
    middle->addLayout(setRow);
    // The only row of the outer stack with a stretch factor, so it absorbs the window's resizing.
    back->addWidget(widget_2, 1);

    bottomWidget = whitePanel("bottomWidget", "border-bottom-left-radius:5px;border-bottom-right-radius:5px;", backWidget);
    bottomWidget->setFixedHeight(50);
    auto *tabs = new QHBoxLayout(bottomWidget);
    tabs->setContentsMargins(0, 0, 0, 0);
    titleListWidget = new QListWidget(bottomWidget);
    titleListWidget->setObjectName(QStringLiteral("titleListWidget"));
    titleListWidget->setMinimumWidth(1140);
    // Selected and hovered entries get no background from the list, so a highlight has to come
    // from the entries themselves.
    titleListWidget->setStyleSheet(QStringLiteral("QListWidget{background:transparent;border:none;}"
                                                  "QListWidget::item:selected{background:transparent;}"
                                                  "QListWidget::item:hover{background:transparent;}"));
    tabs->addStretch();
    tabs->addWidget(titleListWidget);
    tabs->addStretch();
    back->addWidget(bottomWidget);
}
