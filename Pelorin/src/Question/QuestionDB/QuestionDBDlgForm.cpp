// The question bank dialog's form: the answer modes and the two pages'
// buttons. What they do is in QuestionDBDlg.cpp.
#include "QuestionDBDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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

// Makes one of the answer mode buttons. Auto-exclusive buttons form a group only while they share
// a parent, so every mode button has to be created with the same parent; one made elsewhere could
// be checked at the same time as another.
QPushButton *modeChoice(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedHeight(41);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral(
        "QPushButton{background:#FFFFFF;border:1px solid #979797;color:#333333;border-radius:4px;font-size:14px;}"
        "QPushButton:checked{border:1px solid #DE6F6F;color:#DE6F6F;}"));
    return b;
}

// Makes a button for the bottom bar. Unlike a mode button it is not checkable, because a click
// starts something and leaves no state behind. The bar has 340 - 2 * 25 = 290 pixels inside its
// margins, so two buttons of 133 leave 24 for the gap between them; a wider button needs a wider
// dialog.
QPushButton *pageButton(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(133, 41);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{background:#DE6F6F;color:#FFFFFF;border-radius:4px;font-size:14px;}"));
    return b;
}

} // namespace

// Fills containWgt from top to bottom with the title bar, the modes and the page buttons. The
// public button pointers are null until this has run, so anything that connects or checks them
// must come later.
void QuestionDBDlg::setupForm()
{
    setObjectName(QStringLiteral("QuestionDBDlg"));
    // The margin is added once for each side, which leaves 340 by 460 for the form itself.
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
    // The order of this list is the order on the screen.
    for (QPushButton *b : {allBtn, appointBtn, randomBtn, rushBtn, raiseBtn})
        mv->addWidget(b);
    // A click cannot uncheck the checked button of an exclusive group, so with one checked from
    // the start there is a chosen mode at any time.
    allBtn->setChecked(true);
    // The modes take the height the two fixed bars leave: 460 - 40 - 61 = 359. Five buttons, four
    // gaps and the margins need 5 * 41 + 4 * 15 + 40 = 305.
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
