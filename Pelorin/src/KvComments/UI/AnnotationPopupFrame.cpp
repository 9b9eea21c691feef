/*
 * Prepares the caller's pop-up in place and installs its layout, so it must run before the pop-up
 * has a layout of its own.
 */
#include "AnnotationPopupFrame.h"

#include <QHBoxLayout>
#include <QWidget>

QWidget* makeAnnotationPopupFrame(QWidget* popup, const QString& name, const QSize& size, const QString& style)
{
    popup->setObjectName(name);
    popup->setAttribute(Qt::WA_TranslucentBackground);
    // Added to the existing flags, so the pop-up keeps its window type.
    popup->setWindowFlags(popup->windowFlags() | Qt::FramelessWindowHint);
    popup->setFixedSize(size);
    popup->setStyleSheet(style);
    auto* outer = new QHBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* back = new QWidget(popup);
    back->setObjectName(QStringLiteral("backWidget"));
    back->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(back);
    return back;
}
