#pragma once

#include <QTimer>
#include <QWidget>

namespace Ui {
class CFloatTipsWidget;
}

// Dark rounded tip with small white text, centred over its parent (or the
// first screen) and hidden after the given time. Hidden, it leaves its parent,
// so a shared tip outlives the window it was last shown over.
class CFloatTipsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CFloatTipsWidget(QWidget *parent = nullptr);
    ~CFloatTipsWidget() override;

    void showTips(const QString &text, int msecs);

    QString text() const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    int m_msecs = 0;
    QTimer *m_timer;
    Ui::CFloatTipsWidget *ui;
};
