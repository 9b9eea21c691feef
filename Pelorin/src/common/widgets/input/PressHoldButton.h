#pragma once

#include <QPushButton>

class QTimer;

// A button that emits sigClicked once on a short press and repeats it while it
// is held: the first repeat comes holdDelay + repeatInterval after the press,
// then one every repeatInterval; a held button emits nothing on release. Only
// one button of the process repeats at a time.
class PressHoldButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PressHoldButton(QWidget *parent = nullptr);
    ~PressHoldButton() override;

    static const int defaultHoldDelay = 300;
    static const int defaultRepeatInterval = 100;

    // Tests shorten the timings; the program keeps the defaults.
    void setTimings(int holdDelayMs, int repeatIntervalMs);
    int holdDelay() const { return m_holdDelay; }
    int repeatInterval() const { return m_repeatInterval; }

    bool isHolding() const { return m_holding; }
    bool isRepeating() const;
    static bool anyHolding();

signals:
    void sigClicked();

protected:
    bool event(QEvent *e) override;

private:
    void stopHold();

    QTimer *m_startTimer = nullptr;
    QTimer *m_repeatTimer = nullptr;
    bool m_holding = false;
    int m_holdDelay = defaultHoldDelay;
    int m_repeatInterval = defaultRepeatInterval;
};
