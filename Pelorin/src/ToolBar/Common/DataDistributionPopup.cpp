/*
 * Fills the container widget of ShadowDialog with a row of three tool buttons and ties each to a
 * tool id. The constructor creates and styles the buttons; init() then gives them their text, icon
 * and id, so it has to run before the popup is used.
 */
#include "DataDistributionPopup.h"

#include <QHBoxLayout>

#include "IconToolButton.h"
#include "ToolButtonEntry.h"
#include "ToolId.h"

DataDistributionPopup::DataDistributionPopup(QWidget *parent)
    : ShadowDialog(parent)
{
    // The style sheet below selects the container by this name, so both must change together.
    containWgt->setObjectName(QStringLiteral("DataDistributionPopup"));
    containWgt->setFixedSize(264, 120);
    containWgt->setStyleSheet(QStringLiteral(
        "#DataDistributionPopup{background-color:#FFFFFF;border-radius:10px;}"
        "QToolButton{border:none;font-size:14px;font-weight:400;color:#333333;padding-top:10px;}"
        "QToolButton:hover{background:#F6F6F6;border-radius:4px;}"));
    auto *row = new QHBoxLayout(containWgt);
    row->setContentsMargins(4, 20, 4, 20);
    const auto make = [this, row](const char *name) {
        auto *b = new IconToolButton(containWgt);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(80, 80);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        row->addWidget(b);
        return b;
    };
    localBtn = make("localBtn");
    webBtn = make("webBtn");
    webBtn_2 = make("webBtn_2");
}

void DataDistributionPopup::init()
{
    // Changing window flags hides a visible widget, so this belongs before the first show.
    // Qt::Popup makes a click outside close the menu.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    const ToolButtonEntry buttons[] = {
        {localBtn, ToolId::LocalFiles, tr("loaclDataDistribute"), tr("loaclDataDistribute"), "dataDistributeLocal.svg", nullptr,
         QSize(30, 29)},
        {webBtn, ToolId::TeachingResources, QStringLiteral("教学资源"), QStringLiteral("教学资源"), "dataDistributeRemote.svg", nullptr,
         QSize(27, 28)},
        {webBtn_2, 6, QStringLiteral("演示资源"), QStringLiteral("演示资源"), "dataDrstributeTeach.svg", nullptr,
         QSize(30, 30)},
    };
    for (const ToolButtonEntry &b : buttons)
        initToolButton(b);
    adjustSize();
}
