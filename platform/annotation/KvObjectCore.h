#pragma once

#include <QObject>
#include <QPointF>

// What the view hands its input to: one stroke at a time, in scene
// coordinates, whether it comes from a mouse, a tablet pen or a finger.
class KvObjectCore : public QObject
{
    Q_OBJECT
public:
    explicit KvObjectCore(QObject* parent = nullptr);

    // The view's stylus mode when the stroke began: 0 pen, 1 eraser.
    virtual void beginStroke(int stylus, const QPointF& at) = 0;
    virtual void extendStroke(const QPointF& to) = 0;
    virtual void endStroke() = 0;
};
