/*
 * Builds one stroke at a time, from beginStroke() through extendStroke() to endStroke(). A pen
 * stroke grows a path item that is already in the scene, while an eraser stroke hides what it
 * touches and gathers it in m_erased. The end pushes a single command, so one undo reverts the
 * whole gesture.
 */
#include "KvPenCore.h"

#include "KvCoreGraphicsScene.h"
#include "KvStrokeCommands.h"

#include <QGraphicsPathItem>
#include <QPainterPathStroker>
#include <QPen>
#include <QUndoStack>

KvPenCore::KvPenCore(KvCoreGraphicsScene* scene)
    : KvObjectCore(scene)
{
    currentSceneChanged(scene);
}

void KvPenCore::currentSceneChanged(KvCoreGraphicsScene* scene)
{
    // Clears the old scene's input only if it is still this object; another one set there
    // meanwhile stays.
    if (m_scene && m_scene->inputObject() == this)
        m_scene->setInputObject(nullptr);
    m_scene = scene;
    if (scene)
        scene->setInputObject(this);
}

void KvPenCore::beginStroke(int stylus, const QPointF& at)
{
    if (!m_scene)
        return;
    // Closes a stroke whose end never came, so that it still gets its undo command.
    endStroke();
    m_stylus = stylus;
    m_last = at;
    if (stylus == 0) {
        m_path = QPainterPath(at);
        m_path.lineTo(at + QPointF(0.01, 0));  // a dot is a stroke too
        m_item = m_scene->addPath(m_path, QPen(m_color, m_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    } else if (stylus == 1) {
        eraseAlong(at, at);
    }
}

void KvPenCore::extendStroke(const QPointF& to)
{
    if (m_stylus == 0 && m_item) {
        m_path.lineTo(to);
        m_item->setPath(m_path);  // the view repaints the grown part only
    } else if (m_stylus == 1) {
        eraseAlong(m_last, to);
    }
    m_last = to;
}

void KvPenCore::endStroke()
{
    if (m_scene && m_stylus == 0 && m_item)
        m_scene->undoStack()->push(new AddStrokeCommand(m_scene, m_item));
    if (m_scene && m_stylus == 1 && !m_erased.isEmpty()) {
        for (QGraphicsItem* s : qAsConst(m_erased))
            s->setVisible(true);  // the command takes them out of the scene
        m_scene->undoStack()->push(new RemoveStrokesCommand(m_scene, m_erased, QStringLiteral("erase")));
    }
    m_item = nullptr;
    m_erased.clear();
    m_stylus = -1;
}

void KvPenCore::eraseAlong(const QPointF& from, const QPointF& to)
{
    QPainterPath sweep(from);
    // The 0.01 gives a press without movement a line to widen: from (5, 5) it runs to (5.01, 5),
    // and the round caps make that a disc.
    sweep.lineTo(to + QPointF(0.01, 0));
    QPainterPathStroker stroker;
    stroker.setWidth(m_eraserWidth);
    stroker.setCapStyle(Qt::RoundCap);
    const QPainterPath area = stroker.createStroke(sweep);
    for (QGraphicsItem* item : m_scene->items(area, Qt::IntersectsItemShape)) {
        // Strokes hidden by an earlier step are passed over, so m_erased lists each one once.
        if (item->parentItem() || !item->isVisible())
            continue;
        item->setVisible(false);  // gone at once; taken out when the stroke ends
        m_erased.append(item);
    }
}
