#pragma once

#include <QSize>
#include <QString>

class IconToolButton;

// One tool button of the toolbar or a popup as its table lists it.
struct ToolButtonEntry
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
void initToolButton(const ToolButtonEntry &entry);
