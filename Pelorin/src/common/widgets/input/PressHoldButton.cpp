/*
 * Turns press and release events into sigClicked through two timers: the press starts
 * m_startTimer, whose timeout starts m_repeatTimer, whose timeouts emit. With the defaults, a
 * press at 0 ms starts the repeat at 300 ms and emits at 400, 500 and so on until release.
 * s_anyHolding is shared by the buttons of the process, and m_holding tells which of them set it.
 */
#include "PressHoldButton.h"

#include <QEvent>
#include <QTimer>

namespace {
// Some button of the process is being held; a second one starts no repeat.
bool s_anyHolding = false;
}

PressHoldButton::PressHoldButton(QWidget *parent)
    : QPushButton(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_startTimer = new QTimer(this);
    m_repeatTimer = new QTimer(this);
    connect(m_startTimer, &QTimer::timeout, this, [this] {
        m_startTimer->stop();
        m_repeatTimer->start(m_repeatInterval);
    });
    connect(m_repeatTimer, &QTimer::timeout, this, &PressHoldButton::sigClicked);
}

PressHoldButton::~PressHoldButton()
{
    // A button deleted while held must not block every other button.
    if (m_holding)
        s_anyHolding = false;
}

void PressHoldButton::setTimings(int holdDelayMs, int repeatIntervalMs)
{
    m_holdDelay = holdDelayMs;
    m_repeatInterval = repeatIntervalMs;
}

bool PressHoldButton::isRepeating() const
{
    return m_repeatTimer->isActive();
}

bool PressHoldButton::anyHolding()
{
    return s_anyHolding;
}

void PressHoldButton::stopHold()
{
    m_startTimer->stop();
    m_repeatTimer->stop();
    // Only the button that set the shared flag clears it here; a second button released meanwhile
    // leaves the first one's hold alone.
    if (m_holding) {
        m_holding = false;
        s_anyHolding = false;
    }
}

bool PressHoldButton::event(QEvent *e)
{
    // Disabling a button delivers an event here too, so a slot of sigClicked that disables it ends
    // the repeat.
    if (!isEnabled()) {
        stopHold();
        return QPushButton::event(e);
    }
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        if (!m_repeatTimer->isActive() && !s_anyHolding) {
            m_startTimer->start(m_holdDelay);
            m_holding = true;
            s_anyHolding = true;
        }
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
        if (!m_repeatTimer->isActive())
            emit sigClicked();
        stopHold();
        break;
    default:
        break;
    }
    return QPushButton::event(e);
}
