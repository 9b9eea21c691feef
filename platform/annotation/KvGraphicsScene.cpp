/*
 * Gathers a scene's top-level items as its strokes and removes them, either for good or through an
 * undo command.
 */
#include "KvGraphicsScene.h"

#include "KvStrokeCommands.h"

#include <QGraphicsItem>
#include <QUndoStack>

KvGraphicsScene::KvGraphicsScene(QObject* parent)
    : KvCoreGraphicsScene(parent)
{
}

QList<QGraphicsItem*> KvGraphicsScene::strokes() const
{
    QList<QGraphicsItem*> list;
    for (QGraphicsItem* item : items(Qt::AscendingOrder))
        if (!item->parentItem())
            list.append(item);
    return list;
}

void KvGraphicsScene::clear(bool final)
{
    if (final) {
        // Commands go first: they free the strokes outside the scene, and the line below frees
        // those still in it.
        undoStack()->clear();
        qDeleteAll(strokes());
        return;
    }
    const QList<QGraphicsItem*> gone = strokes();
    if (!gone.isEmpty())
        undoStack()->push(new RemoveStrokesCommand(this, gone, QStringLiteral("clear")));
}
