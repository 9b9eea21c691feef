#include "FramelessCard.h"

#include "NcFramelessHelper.h"

#include <QDialog>
#include <QGraphicsDropShadowEffect>

namespace FramelessCard {

void setUp(QDialog *dialog, QWidget *panel)
{
    dialog->setWindowFlags(dialog->windowFlags() | Qt::FramelessWindowHint);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    auto *helper = new NcFramelessHelper(dialog);
    helper->attachWidget(dialog);
    helper->setResizable(false);
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0xD9, 0xD9, 0xD9));
    shadow->setBlurRadius(10);
    panel->setGraphicsEffect(shadow);
}

} // namespace FramelessCard
