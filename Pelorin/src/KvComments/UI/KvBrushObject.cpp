/*
 * Wires a full-screen canvas view to a pen engine working on the view's scene, and switches the
 * pair between pen, eraser and select. Each mode sets the stylus and the backdrop together, and
 * undo and redo act on the scene's own stack. The view starts hidden, and showing it is left to
 * the caller.
 */
#include "KvBrushObject.h"

#include "KvCoreGraphicsScene.h"
#include "KvGraphicsView.h"
#include "KvPenCore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUndoStack>

KvBrushObject::KvBrushObject(QObject* parent)
    : QObject(parent)
    , m_view(new KvGraphicsView(nullptr))
{
    m_view->setAttribute(Qt::WA_TranslucentBackground);
    m_view->setWindowFlags(m_view->windowFlags() | Qt::Tool);
    m_view->setStylus(KvGraphicsView::Select);
    m_view->setStyleSheet(QStringLiteral("background:transparent;border:0px;"));
    m_view->setBackColor(QColor(0, 0, 0, 0));
    m_view->setIsBackColor(true);
    if (!QGuiApplication::screens().isEmpty())
        m_view->setGeometry(QGuiApplication::screens().first()->geometry());
    m_pen = new KvPenCore(m_view->kvScene());
    m_pen->currentSceneChanged(m_view->kvScene());
    m_view->setIsCanRemote(true);
    m_view->setIsCanRedo(true);
    m_view->hide();
}

KvBrushObject::~KvBrushObject()
{
    m_view->showNormal();
    m_view->hide();
    m_view->kvScene()->clear(true);
    m_view->kvScene()->undoStack()->clear();
    m_view->setBackColor(QColor(0, 0, 0, 0));
    // The view was created without a parent, so nothing else deletes it.
    delete m_view;
}

void KvBrushObject::setPen(const QColor& color, int width)
{
    // Nearly invisible but not fully transparent: where the platform hit-tests translucent windows
    // by alpha, pixels of alpha 0 would let the mouse through to the window below.
    m_view->setBackColor(QColor(0, 0, 0, 10));
    m_pen->setPenColor(color);
    m_pen->setPenWidth(width);
    m_view->setStylus(KvGraphicsView::Pen);
}

void KvBrushObject::setEraser(int width)
{
    m_view->setBackColor(QColor(0, 0, 0, 10));
    m_pen->setEraserWidth(double(width));
    m_view->setStylus(KvGraphicsView::Eraser);
}

// Leaving for select mode also clears the drawing, and the backdrop goes back to alpha 0.
void KvBrushObject::setSelect()
{
    m_view->kvScene()->clear(false);
    m_view->setBackColor(QColor(0, 0, 0, 0));
    m_view->setStylus(KvGraphicsView::Select);
}

void KvBrushObject::clear()
{
    m_view->kvScene()->clear(false);
}

// QUndoStack ignores the call when there is nothing to undo.
void KvBrushObject::undo()
{
    m_view->kvScene()->undoStack()->undo();
}

void KvBrushObject::redo()
{
    m_view->kvScene()->undoStack()->redo();
}
