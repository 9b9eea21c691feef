#pragma once

#include <QSize>
#include <QString>

class QWidget;

// The frame both annotation pop-ups share: a translucent, frameless window
// of a fixed size whose dark rounded "backWidget" fills it. Returns that
// inner widget, for the pop-up's own rows.
QWidget* makeAnnotationPopupFrame(QWidget* popup, const QString& name, const QSize& size, const QString& style);
