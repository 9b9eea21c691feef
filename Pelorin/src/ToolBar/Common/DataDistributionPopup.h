#pragma once

#include "ShadowDialog.h"

class IconToolButton;

// The menu of the data distribution button: local files (tool 5), teaching
// resources (tool 7) and demo resources (tool 6).
class DataDistributionPopup : public ShadowDialog
{
    Q_OBJECT
public:
    explicit DataDistributionPopup(QWidget *parent = nullptr);

    // Window flags and buttons; registers the buttons in the current toolbar.
    void init();

    IconToolButton *localBtn;
    IconToolButton *webBtn;
    IconToolButton *webBtn_2;
};
