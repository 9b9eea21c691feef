#pragma once

class QDialog;
class QWidget;

// The small dialogs of the class list float as a white card with a soft
// shadow on a frameless, translucent window that can be moved but not resized.
namespace FramelessCard {
void setUp(QDialog *dialog, QWidget *panel);
}
