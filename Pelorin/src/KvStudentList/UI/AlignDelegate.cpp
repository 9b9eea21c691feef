/*
 * Sets the alignment after the base class has filled the option, since that call sets its own.
 */
#include "AlignDelegate.h"

AlignDelegate::AlignDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void AlignDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->displayAlignment = Qt::Alignment(m_alignment);
}
