/*
 * Loads the lesson's classes into a combo box and reads the chosen one back as a key, where an
 * empty key means all classes.
 */
#include "ClassFilter.h"

#include "AlignComboBoxProxy.h"
#include "AlignDelegate.h"
#include "ClassSession.h"

#include <QApplication>
#include <QComboBox>
#include <QStyleFactory>
#include <QWidget>

namespace ClassFilter {

bool fill(QComboBox *box, const QString &allText)
{
    // Clearing and adding items moves the current index; blocked, that sends no
    // currentIndexChanged, so callers apply the filter themselves after fill.
    const QSignalBlocker quiet(box);
    box->clear();
    const QList<ClassInfo> classes = ClassSession::instance()->selectedClasses();
    for (const ClassInfo &c : classes)
        box->addItem(c.className(), c.classId());
    if (classes.size() >= 2)
        box->insertItem(0, allText, QString());
    return !classes.isEmpty();
}

QString currentKey(const QComboBox *box)
{
    return box->currentData(Qt::UserRole).toString();
}

void centreInParent(QWidget *child)
{
    QRect r = child->rect();
    // The result is in the parent's coordinates, so the child needs a parent and its final size
    // beforehand.
    r.moveCenter(child->parentWidget()->rect().center());
    child->move(r.topLeft());
}

void alignCentred(QComboBox *box)
{
    // A proxy owns its base style: give it a fresh one of the same kind, never
    // the application's own.
    auto *style = new AlignComboBoxProxy(QStyleFactory::create(QApplication::style()->objectName()));
    style->setParent(box);
    box->setStyle(style);
    box->setItemDelegate(new AlignDelegate(box));
}

} // namespace ClassFilter
