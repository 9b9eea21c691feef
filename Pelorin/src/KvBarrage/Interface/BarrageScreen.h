#pragma once

#include <QPointer>
#include <QWidget>

class BarrageItem;

// The window the comments fly over: the primary screen's work area, above
// every window, letting every click through to the windows below. Without a
// compositing manager its translucent parts would be black, so it then
// shapes itself to its items. At most one exists.
class BarrageScreen : public QWidget
{
    Q_OBJECT
public:
    // Flight time from the right edge until the item has left at the left.
    static constexpr int FlightMs = 15000;

    static void showScreen();
    static void closeScreen();
    // The overlay while shown; null when closed.
    static BarrageScreen* screen();

    // Launches an item in a lane; it is deleted when its flight ends.
    void emitItem(BarrageItem* item, int lane);
    bool isShaped() const { return m_shaped; }

signals:
    void canEmit(int index);

private:
    BarrageScreen();
    ~BarrageScreen() override;
    void updateShape();
    void shapeLater();

    static QPointer<BarrageScreen> s_screen;
    bool m_shaped = false;
    bool m_shapePending = false;
};
