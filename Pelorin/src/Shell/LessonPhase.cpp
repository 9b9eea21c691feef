#include "LessonPhase.h"

#include "PassState.h"
#include "RandomSession.h"
#include "ToolBar.h"
#include "ToolBarHolder.h"
#include "VideoSession.h"

#include <QApplication>
#include <QDebug>

int LessonPhase::run(PassState &)
{
    qInfo() << "开始上课";
    // Both listen from the lesson's first message on: the students' screens
    // and the tablets' own random picks.
    VideoSession::instance();
    RandomSession::instance();
    ToolBarHolder::instance()->clear();
    auto *bar = new ToolBar(nullptr);
    ToolBarHolder::instance()->setToolBar(bar);
    bar->init();
    bar->showAtRightEdge();
    const int code = QApplication::exec();
    // Its destructor clears the lesson's Temp folder.
    delete bar;
    ToolBarHolder::instance()->clear();
    return code;
}
