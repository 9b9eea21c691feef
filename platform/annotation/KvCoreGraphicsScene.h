#pragma once

#include <QGraphicsScene>
#include <QPointer>

#include "KvObjectCore.h"
class QUndoStack;

// A drawing surface: its strokes, the undo stack they live on, and the input
// object that draws on it.
class KvCoreGraphicsScene : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit KvCoreGraphicsScene(QObject* parent = nullptr);
    ~KvCoreGraphicsScene() override;

    QUndoStack* undoStack() const { return m_undo; }
    KvObjectCore* inputObject() const { return m_input; }
    void setInputObject(KvObjectCore* input) { m_input = input; }

    // Removes the drawn strokes: undoable when final is false; when true they
    // are gone for good and the history with them.
    virtual void clear(bool final) = 0;

private:
    QUndoStack* m_undo;
    QPointer<KvObjectCore> m_input;
};
