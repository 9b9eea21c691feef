#pragma once

#include <QColor>
#include <QObject>

class KvGraphicsView;
class KvPenCore;

// The drawing engine of the annotation: the canvas view over screen 0 and
// its pen engine.
class KvBrushObject : public QObject
{
    Q_OBJECT
public:
    explicit KvBrushObject(QObject* parent = nullptr);
    ~KvBrushObject() override;

    KvGraphicsView* view() const { return m_view; }
    KvPenCore* pen() const { return m_pen; }
    void setPen(const QColor& color, int width);
    void setEraser(int width);
    void setSelect();
    void clear();
    void undo();
    void redo();

private:
    KvGraphicsView* m_view;
    KvPenCore* m_pen;
};
