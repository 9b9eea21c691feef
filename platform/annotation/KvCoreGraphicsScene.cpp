#include "KvCoreGraphicsScene.h"

#include <QUndoStack>

KvCoreGraphicsScene::KvCoreGraphicsScene(QObject* parent)
    : QGraphicsScene(parent)
    , m_undo(new QUndoStack(this))
{
}

KvCoreGraphicsScene::~KvCoreGraphicsScene()
{
    // Commands may own removed strokes; they go before the scene's items.
    m_undo->clear();
}
