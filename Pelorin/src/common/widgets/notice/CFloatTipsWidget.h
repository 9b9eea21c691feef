#pragma once

#include <QPointer>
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

    // The program's one tip, made at its first use: shown over parent (or,
    // with none, as a tool window on top) for msecs milliseconds.
    static void showShared(const QString &text, int msecs, QWidget *parent);
    // The shared tip, null before its first use or after someone deleted it.
    static CFloatTipsWidget *shared();
    // Makes PublicUtils::showFloatTips draw the shared tip; call once at
    // start-up, after the application object exists.
    static void installAsFloatTips();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    int m_msecs = 0;
    QTimer *m_timer;
    Ui::CFloatTipsWidget *ui;

    static QPointer<CFloatTipsWidget> s_shared;
};
