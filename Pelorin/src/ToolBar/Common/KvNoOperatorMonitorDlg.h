#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

// Asks whether an idle lesson should end and counts down; accepting, or
// letting the count run out, ends the lesson.
class KvNoOperatorMonitorDlg : public QDialog
{
    Q_OBJECT
public:
    explicit KvNoOperatorMonitorDlg(QWidget *parent = nullptr);

    void initUI();
    // Shows seconds and ticks once a second; accepts when the count falls below 0.
    void startCountdown(const int &seconds);
    int remainingSeconds() const { return m_seconds; }

    // Length of one tick of every countdown started afterwards (1000 ms; tests shorten it).
    static void setTickInterval(int msecs);
    static int tickInterval();

    QWidget *widget;
    QLabel *titleLabel;
    QLabel *label_2;
    QLabel *numLabel;
    QLabel *timeSuffixLabel;
    QLabel *label_4;
    QLabel *label_6;
    QLabel *label_5;
    QPushButton *cancelBtn;
    QPushButton *okBtn;

private:
    void tick();

    int m_seconds = 30;
    QTimer *m_timer = nullptr;
};
