#pragma once

#include "KvObjectCore.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointer>

class KvCoreGraphicsScene;
class QGraphicsItem;
class QGraphicsPathItem;

// The pen engine: a pen stroke becomes one path item, an eraser stroke takes
// away every stroke its swept path touches; each goes on the scene's undo
// stack as one command when the stroke ends.
class KvPenCore : public KvObjectCore
{
    Q_OBJECT
public:
    explicit KvPenCore(KvCoreGraphicsScene* scene);

    void setPenColor(const QColor& color) { m_color = color; }
    void setPenWidth(int width) { m_width = qMax(1, width); }
    void setEraserWidth(double width) { m_eraserWidth = qMax(1.0, width); }
    QColor penColor() const { return m_color; }
    int penWidth() const { return m_width; }
    double eraserWidth() const { return m_eraserWidth; }

    void beginStroke(int stylus, const QPointF& at) override;
    void extendStroke(const QPointF& to) override;
    void endStroke() override;

public slots:
    // The scene the following strokes go to.
    void currentSceneChanged(KvCoreGraphicsScene* scene);

private:
    void eraseAlong(const QPointF& from, const QPointF& to);

    QPointer<KvCoreGraphicsScene> m_scene;
    QColor m_color = QColor(0xE4, 0x46, 0x59);
    int m_width = 7;
    double m_eraserWidth = 50;
    int m_stylus = -1;  // of the stroke under way
    QPainterPath m_path;
    QGraphicsPathItem* m_item = nullptr;
    QPointF m_last;
    QList<QGraphicsItem*> m_erased;
};
