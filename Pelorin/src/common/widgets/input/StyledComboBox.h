#pragma once

#include <QComboBox>

// A combo box whose item list follows the style sheet's item rules and whose
// popup has no drop shadow.
class StyledComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit StyledComboBox(QWidget *parent = nullptr);
    ~StyledComboBox() override;
};
