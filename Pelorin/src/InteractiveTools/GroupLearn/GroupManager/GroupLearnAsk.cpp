/*
 * Asks a question with two answers in a dialog and copes with the asking widget being deleted
 * while the dialog is open.
 */
#include "GroupLearnAsk.h"

#include "AskDlg.h"

#include <QCoreApplication>
#include <QWidget>

namespace GroupLearnAsk {

Answer ask(QWidget *parent, const QString &text, const QString &okText, const QString &cancelText,
           QPointer<AskDlg> *open)
{
    // exec runs a nested event loop in which parent can be destroyed; the guard then reads null.
    QPointer<QWidget> asker(parent);
    QPointer<AskDlg> dlg = new AskDlg(parent);
    dlg->setInfo(text, okText, cancelText);
    if (open)
        *open = dlg;
    const int result = dlg->exec();
    // Deleting the parent deleted the question with it.
    if (!asker)
        return Gone;
    delete dlg.data();
    return result == 1 ? Accepted : Rejected;
}

QString endQuestion()
{
    return QCoreApplication::translate("GroupLearn", "confirm the end of group study?");
}

} // namespace GroupLearnAsk
