#pragma once

#include <QSize>
#include <QString>

class IconToolButton;

// One tool button of a popup as the popup's table lists it.
struct ToolPopupButton
{
    IconToolButton *button;
    int id;
    QString text;
    QString checkedText;
    const char *icon;
    const char *disabledIcon; // null: the icon itself
    QSize iconSize;
};

// Initialises the button from the entry; icons lie under :/ToolbarImage/res/.
void initPopupButton(const ToolPopupButton &entry);
