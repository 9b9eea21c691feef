#pragma once

#include <QList>
#include <QUndoCommand>

class QGraphicsItem;
class QGraphicsScene;

// The undo commands of the canvas. A stroke out of the scene belongs to the
// command that took it out; one in the scene belongs to the scene.

// One drawn stroke; it is already in the scene when pushed.
class AddStrokeCommand : public QUndoCommand
{
public:
    AddStrokeCommand(QGraphicsScene* scene, QGraphicsItem* stroke);
    ~AddStrokeCommand() override;
    void undo() override;
    void redo() override;

private:
    QGraphicsScene* m_scene;
    QGraphicsItem* m_stroke;
    bool m_inScene = true;
};

// Strokes taken away by the eraser or by a clear; pushing takes them out.
class RemoveStrokesCommand : public QUndoCommand
{
public:
    RemoveStrokesCommand(QGraphicsScene* scene, const QList<QGraphicsItem*>& strokes, const QString& text);
    ~RemoveStrokesCommand() override;
    void undo() override;
    void redo() override;

private:
    QGraphicsScene* m_scene;
    QList<QGraphicsItem*> m_strokes;
    bool m_inScene = true;
};
