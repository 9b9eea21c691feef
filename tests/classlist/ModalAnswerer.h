#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the dialogs a window runs while a test drives it: every new modal
// dialog, and every dialog drawn inside its parent (a frameless child run by
// exec()), is recorded by class name and handed to the answer function, which
// ends it (done(), a click on one of its buttons). Without an answer function
// a dialog is rejected.
class ModalAnswerer : public QObject
{
public:
    using Answer = std::function<void(QDialog *)>;

    explicit ModalAnswerer(QObject *parent = nullptr) : QObject(parent)
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    void setAnswer(const Answer &answer) { m_answer = answer; }
    QStringList seen;

private:
    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            for (QWidget *w : QApplication::allWidgets()) {
                auto *child = qobject_cast<QDialog *>(w);
                if (child && !child->isWindow() && !child->isHidden() && child->testAttribute(Qt::WA_ShowModal)) {
                    dialog = child;
                    break;
                }
            }
        }
        if (!dialog || dialog == m_current)
            return;
        m_current = dialog;
        seen.append(QString::fromLatin1(dialog->metaObject()->className()));
        if (m_answer)
            m_answer(dialog);
        else
            dialog->reject();
    }

    QTimer m_timer;
    QPointer<QDialog> m_current;
    Answer m_answer;
};
