#include "ToolBarForm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "IconToolButton.h"
#include "MoveToolButton.h"
#include "StudentNumTipBtn.h"

void ToolBarForm::setupUi(QWidget *toolBar)
{
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    toolBar->resize(111, 709);
    toolBar->setWindowTitle(tr("Form"));
    toolBar->setStyleSheet(QStringLiteral(
        "#ToolBar{\n\tbackground-color:#FFFFFF;\n}\n\n"
        "#shadowBg[packUp = true]{\n\tborder-image:url(:/ToolbarImage/res/packUpBackground.svg);\n}\n"
        "#shadowBg[packUp = false]{\n\tborder-image:url(:/ToolbarImage/res/unPackUpBackground.svg);\n}\n\n"
        "#btnPackUp{\n\tborder-image:url(:/ToolbarImage/res/logo.svg);\n\tborder:none;\n}\n\n\n"
        "#classTipWgt{\n\tborder:none;\n\tborder-radius:39px;\n\tbackground-color: #F5F5F5;\n}"));
    auto *outer = new QVBoxLayout(toolBar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    shadowBg = new QWidget(toolBar);
    shadowBg->setObjectName(QStringLiteral("shadowBg"));
    shadowBg->setAttribute(Qt::WA_StyledBackground);
    shadowBg->setProperty("packUp", false);
    outer->addWidget(shadowBg);
    auto *bg = new QVBoxLayout(shadowBg);
    bg->setSpacing(0);
    bg->setContentsMargins(0, 9, 0, 10);

    widget_2 = new QWidget(shadowBg);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    QSizePolicy stretch(QSizePolicy::Preferred, QSizePolicy::Preferred);
    stretch.setVerticalStretch(1);
    widget_2->setSizePolicy(stretch);
    auto *tools = new QVBoxLayout(widget_2);
    tools->setSpacing(6);

    auto *tipRow = new QHBoxLayout;
    classTipWgt = new QWidget(widget_2);
    classTipWgt->setObjectName(QStringLiteral("classTipWgt"));
    classTipWgt->setAttribute(Qt::WA_StyledBackground);
    classTipWgt->setFixedSize(78, 78);
    auto *tip = new QVBoxLayout(classTipWgt);
    tip->setContentsMargins(0, 6, 0, 6);
    numTipWgt = new StudentNumTipBtn(classTipWgt);
    numTipWgt->setObjectName(QStringLiteral("numTipWgt"));
    tip->addWidget(numTipWgt);
    tipRow->addStretch();
    tipRow->addWidget(classTipWgt);
    tipRow->addStretch();
    tools->addLayout(tipRow);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(18);
    const auto make = [this, buttons](const char *name, const QString &text) {
        auto *b = new IconToolButton(widget_2);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(69, 69);
        b->setCheckable(false);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setText(text);
        buttons->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    btnBroadcast = make("btnBroadcast", tr("屏幕广播"));
    btnInteractive = make("btnInteractive", tr("互动工具"));
    btnQuestion = make("btnQuestion", tr("出题答题"));
    btnRandomSelection = make("btnRandomSelection", tr("随机选人"));
    btnAnnotate = make("btnAnnotate", tr("批注"));
    btnMore = make("btnMore", tr("更多"));
    tools->addLayout(buttons);
    bg->addWidget(widget_2);
    bg->addStretch();

    auto *handleRow = new QHBoxLayout;
    handleRow->setContentsMargins(1, 5, 1, 5);
    btnPackUp = new MoveToolButton(shadowBg);
    btnPackUp->setObjectName(QStringLiteral("btnPackUp"));
    btnPackUp->setFixedSize(80, 80);
    btnPackUp->setCursor(Qt::PointingHandCursor);
    btnPackUp->setCheckable(true);
    btnPackUp->setText(QString());
    handleRow->addWidget(btnPackUp);
    bg->addLayout(handleRow);
}
