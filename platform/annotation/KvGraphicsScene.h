#pragma once

#include "KvCoreGraphicsScene.h"

#include <QList>

class QGraphicsItem;

// The annotation's scene: strokes are its top-level items.
class KvGraphicsScene : public KvCoreGraphicsScene
{
    Q_OBJECT
public:
    explicit KvGraphicsScene(QObject* parent = nullptr);

    QList<QGraphicsItem*> strokes() const;
    void clear(bool final) override;
};
