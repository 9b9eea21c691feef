#pragma once

#include "ShadowDialog.h"

class IconToolButton;

// The popup of the question button: screenshot question and question bank.
class QuestionPopup : public ShadowDialog
{
    Q_OBJECT
public:
    explicit QuestionPopup(QWidget *parent = nullptr);

    void initTools();

    IconToolButton *grabBtn;
    IconToolButton *dbBtn;
};
