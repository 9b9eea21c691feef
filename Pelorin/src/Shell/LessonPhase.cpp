#include "LessonPhase.h"

#include "PassState.h"

#include <QApplication>
#include <QDebug>

#if __has_include("ToolBar.h") && __has_include("ToolBarHolder.h")
#include "ToolBar.h"
#include "ToolBarHolder.h"

int LessonPhase::run(PassState &)
{
    qInfo() << "开始上课";
    ToolBarHolder::clear();
    auto *bar = new ToolBar(nullptr);
    ToolBarHolder::setToolBar(bar);
    bar->init();
    bar->showAtRightEdge();
    const int code = QApplication::exec();
    // Its destructor clears the lesson's Temp folder.
    delete bar;
    return code;
}

#else

int LessonPhase::run(PassState &)
{
    qInfo() << "开始上课";
    qWarning() << "this build has no toolbar: the lesson ends at once";
    return ShellStatus::Quit;
}

#endif
