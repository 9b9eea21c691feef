/*
 * Lays out seven tool buttons in a three-column grid inside the container of ShadowDialog and
 * binds each to its tool id. Construction makes bare buttons with fixed places; initTools() later
 * sets the window flags and size and passes one table entry per button to initToolButton. Until
 * then the buttons have no tool id, so initTools() has to run before the popup is shown.
 */
#include "InteractiveToolsPopup.h"

#include <QGridLayout>

#include "IconToolButton.h"
#include "ToolButtonEntry.h"
#include "ToolId.h"

InteractiveToolsPopup::InteractiveToolsPopup(QWidget *parent)
    : ShadowDialog(parent)
{
    // Matches the # selector in the style sheet, which gives the white rounded background to the
    // container alone.
    containWgt->setObjectName(QStringLiteral("InteractiveToolsPopup"));
    containWgt->setFixedSize(270, 270);
    containWgt->setStyleSheet(QStringLiteral(
        "#InteractiveToolsPopup{\n\tbackground-color:#FFFFFF;\n\tborder-radius:10px;\n}\n"
        "QToolButton{\n\tborder:none;\n\tfont-size: 14px;\n\tfont-weight: 400;\n\tcolor: #333333;\n\tpadding-top:10px;\n}\n"
        "QToolButton:hover{\n\tborder:none;\n\tbackground: #F6F6F6;\n\tfont-size: 14px;\n\tfont-weight: 400;\n"
        "\tcolor: #333333;\n\tborder-radius:4px;\n\tpadding-top:10px;\n}"));
    // Three 80-pixel columns and the two 9-pixel side margins take 258 of the 270 pixels, which
    // leaves 12 for the two gaps. A fourth column would need a wider container.
    auto *grid = new QGridLayout(containWgt);
    grid->setContentsMargins(9, 9, 9, 15);
    const auto make = [this, grid](const char *name, int row, int column) {
        auto *b = new IconToolButton(containWgt);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(80, 80);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        grid->addWidget(b, row, column);
        return b;
    };
    photoUploadBtn = make("photoUploadBtn", 0, 0);
    dataDistributionBtn = make("dataDistributionBtn", 0, 1);
    comparisonBtn = make("comparisonBtn", 0, 2);
    groupLearnBtn = make("groupLearnBtn", 1, 0);
    barrageBtn = make("barrageBtn", 1, 1);
    recordBtn = make("recordBtn", 1, 2);
    // The seventh button starts the last row; columns 1 and 2 of that row are free.
    taskOnBtn = make("taskOnBtn", 2, 0);
}

void InteractiveToolsPopup::initTools()
{
    // Set before the first show because changing the flags hides a visible window.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Placed beside the toolbar by its size: the size of its form, before the first show.
    adjustSize();
    // The texts are looked up in the QObject context, not in that of this class, so their
    // translations must stay there. Entries with a null pointer name no drawing for the disabled
    // state.
    const ToolButtonEntry buttons[] = {
        {photoUploadBtn, ToolId::PhotoUpload, QObject::tr("photoUpload"), QObject::tr("endPhotoUpload"), "photoUpload.svg", nullptr,
         QSize(32, 27)},
        {dataDistributionBtn, ToolId::DataDistribution, QObject::tr("dataDistribution"), QObject::tr("endDataDistribution"),
         "dataDistribution.svg", nullptr, QSize(28, 29)},
        {comparisonBtn, ToolId::Comparison, QObject::tr("comparison"), QObject::tr("endComparison"), "comparison.svg",
         "comparisonDisabled.svg", QSize(32, 26)},
        {groupLearnBtn, ToolId::GroupLearning, QObject::tr("groupLearn"), QObject::tr("endGroupLearn"), "groupLearn.svg", nullptr,
         QSize(27, 27)},
        {barrageBtn, ToolId::BulletComments, QObject::tr("barrage"), QObject::tr("endBarrage"), "barrage.svg", nullptr, QSize(34, 27)},
        {recordBtn, ToolId::ScreenRecording, QObject::tr("recordScrren"), QObject::tr("recordScrren"), "recordScreen.svg",
         "recordScreenDisabled.svg", QSize(38, 28)},
        {taskOnBtn, ToolId::TaskExplanation, QObject::tr("taskOn"), QObject::tr("endTaskOn"), "taskOn.svg", "taskOnDisabled.svg",
         QSize(27, 29)},
    };
    for (const ToolButtonEntry &b : buttons)
        initToolButton(b);
}
