/*
 * Installs a QStyledItemDelegate, since the default combo box delegate can ignore style sheet item
 * rules, and turns off the popup window's shadow.
 */
#include "StyledComboBox.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>

StyledComboBox::StyledComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setItemDelegate(new QStyledItemDelegate(this));
    QWidget *popup = view()->window();
    popup->setWindowFlags(popup->windowFlags() | Qt::NoDropShadowWindowHint);
}

StyledComboBox::~StyledComboBox() = default;
