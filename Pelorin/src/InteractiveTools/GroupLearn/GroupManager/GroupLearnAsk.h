#pragma once

#include <QPointer>
#include <QString>

class AskDlg;
class QWidget;

// Modal questions of the group-learning pages. The lesson's end may delete a
// page while its question is open, so the answer says whether the asking
// page still exists before anyone touches it.
namespace GroupLearnAsk {

enum Answer { Rejected, Accepted, Gone };

// Asks text over parent; an empty button text keeps the default. open, when
// given, points at the question while it is shown.
Answer ask(QWidget *parent, const QString &text, const QString &okText = QString(),
           const QString &cancelText = QString(), QPointer<AskDlg> *open = nullptr);

// "confirm the end of group study?"
QString endQuestion();

} // namespace GroupLearnAsk
