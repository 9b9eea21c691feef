/*
 * Moves strokes in and out of a scene on undo and redo. m_inScene records who owns them: a
 * command's destructor deletes its strokes only while they are outside the scene.
 */
#include "KvStrokeCommands.h"

#include <QGraphicsItem>
#include <QGraphicsScene>

AddStrokeCommand::AddStrokeCommand(QGraphicsScene* scene, QGraphicsItem* stroke)
    : m_scene(scene)
    , m_stroke(stroke)
{
    setText(QStringLiteral("stroke"));
}

AddStrokeCommand::~AddStrokeCommand()
{
    if (!m_inScene)
        delete m_stroke;
}

void AddStrokeCommand::undo()
{
    m_scene->removeItem(m_stroke);
    m_inScene = false;
}

void AddStrokeCommand::redo()
{
    // QUndoStack::push() calls redo() at once, when the stroke is already in the scene, so that
    // first call adds nothing.
    if (!m_inScene)
        m_scene->addItem(m_stroke);
    m_inScene = true;
}

RemoveStrokesCommand::RemoveStrokesCommand(QGraphicsScene* scene, const QList<QGraphicsItem*>& strokes,
                                           const QString& text)
    : m_scene(scene)
    , m_strokes(strokes)
{
    setText(text);
}

RemoveStrokesCommand::~RemoveStrokesCommand()
{
    if (!m_inScene)
        qDeleteAll(m_strokes);
}

void RemoveStrokesCommand::undo()
{
    for (QGraphicsItem* s : m_strokes) {
        s->setVisible(true);
        m_scene->addItem(s);
    }
    m_inScene = true;
}

void RemoveStrokesCommand::redo()
{
    for (QGraphicsItem* s : m_strokes)
        m_scene->removeItem(s);
    m_inScene = false;
}
