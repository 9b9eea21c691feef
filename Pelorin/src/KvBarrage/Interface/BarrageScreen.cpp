/*
 * Owns the overlay window and flies items across it from right to left. showScreen() creates or
 * reuses the one instance, emitItem() animates an item and reports through canEmit when its lane
 * has room, and closeScreen() deletes the window with the items still in flight. Without
 * compositing, every movement also leads to a new window mask through shapeLater().
 */
#include "BarrageScreen.h"

#include "BarrageItem.h"
#include "CompositingManager.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QTimer>

// A QPointer, so it turns null by itself if the window is deleted in another way than
// closeScreen().
QPointer<BarrageScreen> BarrageScreen::s_screen;

BarrageScreen::BarrageScreen()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

BarrageScreen::~BarrageScreen() = default;

BarrageScreen* BarrageScreen::screen()
{
    return s_screen;
}

void BarrageScreen::showScreen()
{
    if (!s_screen)
        s_screen = new BarrageScreen;
    BarrageScreen* overlay = s_screen;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        overlay->setGeometry(primary->availableGeometry());
    // Checked at each showScreen(), so an overlay that is reused follows a change of the
    // compositing state.
    overlay->m_shaped = !CompositingManager::isRunning();
    overlay->updateShape();
    overlay->show();
    overlay->raise();
}

void BarrageScreen::closeScreen()
{
    delete s_screen.data();
    s_screen = nullptr;
}

void BarrageScreen::updateShape()
{
    if (!m_shaped) {
        clearMask();
        return;
    }
    QRegion region;
    // The avatar, name and text of each item; the space between them shows through.
    for (const BarrageItem* item : findChildren<BarrageItem*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!item->isVisible())
            continue;
        for (const QWidget* part : item->parts())
            region += QRect(part->mapTo(this, QPoint(0, 0)), part->size());
    }
    // An empty region would mean no mask at all: a point outside shows nothing.
    setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

void BarrageScreen::shapeLater()
{
    // Once per pass of the event loop, however many items moved.
    if (!m_shaped || m_shapePending)
        return;
    m_shapePending = true;
    QTimer::singleShot(0, this, [this] {
        m_shapePending = false;
        updateShape();
    });
}

// The overlay takes ownership of the item by becoming its parent. Reparenting hides a widget,
// hence the show() afterwards.
void BarrageScreen::emitItem(BarrageItem* item, int lane)
{
    if (!item)
        return;
    item->setParent(this);
    // Must come before width() is read below, as the end of the flight depends on the final width.
    item->adjustSize();
    item->show();
    QScreen* primary = QGuiApplication::primaryScreen();
    const int W = primary ? primary->availableGeometry().width() : width();
    const int y = item->height() * lane;
    const int w = item->width();

    // The animation is the item's child: an item closed mid-flight takes it along.
    auto* flight = new QPropertyAnimation(item, "pos", item);
    // A flag on the animation that lets canEmit go out once per flight, although valueChanged
    // fires at each step.
    flight->setProperty("emit", false);
    flight->setDuration(FlightMs);
    flight->setEasingCurve(QEasingCurve::Linear);
    flight->setStartValue(QPoint(W, y));
    // The path is W + w pixels in a fixed time: with W 1920 and w 300, 2220 pixels in 15 seconds,
    // 148 a second. Wider items move faster.
    flight->setEndValue(QPoint(-w, y));
    item->move(W, y);
    connect(flight, &QPropertyAnimation::valueChanged, this, [this, flight, item, W, lane](const QVariant& value) {
        shapeLater();
        // True once the right edge is inside the screen: with W 1920 and a width of 300, from x =
        // 1619 on.
        if (value.toPoint().x() + item->width() < W && !flight->property("emit").toBool()) {
            flight->setProperty("emit", true);
            emit canEmit(lane);
        }
    });
    connect(flight, &QPropertyAnimation::finished, item, [this, item] {
        // Hidden first, so the next mask leaves the item out. The deletion is deferred because the
        // animation, a child of the item, is still emitting this signal.
        item->hide();
        item->deleteLater();
        shapeLater();
    });
    flight->start();
}
