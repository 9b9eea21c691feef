#pragma once

#include "ShadowDialog.h"

class IconToolButton;

// The popup of the interactive tools button: photo upload, data distribution,
// comparison, group learning, bullet comments, screen recording and task
// explanation.
class InteractiveToolsPopup : public ShadowDialog
{
    Q_OBJECT
public:
    explicit InteractiveToolsPopup(QWidget *parent = nullptr);

    // Window flags and buttons; registers the buttons in the current toolbar.
    void initTools();

    IconToolButton *photoUploadBtn;
    IconToolButton *dataDistributionBtn;
    IconToolButton *comparisonBtn;
    IconToolButton *groupLearnBtn;
    IconToolButton *barrageBtn;
    IconToolButton *recordBtn;
    IconToolButton *taskOnBtn;
};
