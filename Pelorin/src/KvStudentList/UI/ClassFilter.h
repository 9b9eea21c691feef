#pragma once

#include <QString>

class QComboBox;
class QWidget;

// The class filter of the roster and the offline list, and their placing of
// pop-ups over a window.
namespace ClassFilter {
// Fills the box with the lesson's classes (name as text, id as user data),
// "All" with an empty key first when there are two or more. False when the
// lesson has no class.
bool fill(QComboBox *box, const QString &allText);
// The current item's key.
QString currentKey(const QComboBox *box);
// Centres a child widget (a pop-up drawn inside its parent) on its parent.
void centreInParent(QWidget *child);
// A centred combo box text and popup.
void alignCentred(QComboBox *box);
} // namespace ClassFilter
