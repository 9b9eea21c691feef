#pragma once

#include <QWidget>

class DistributeTheme;
class NcFramelessHelper;
class QStackedWidget;
class QVBoxLayout;
class ThemeResult;
class ThemeStatus;

// The window of the second half of a group study: composing and sending the
// themes, following the submissions, then browsing the answers. It closes only through its pages,
// and closing it ends the group study (sigStopGroupLearn). It deletes
// itself on close; its owner schedules the deletion too, so every holder
// keeps a QPointer.
class ThemeManager : public QWidget
{
    Q_OBJECT
public:
    explicit ThemeManager(QWidget *parent = nullptr);

    void initPages();
    // Asks the current page to close, with its question when ask is true.
    void closeCurrentPage(bool ask);
    void toggleMaximized();

    QStackedWidget *stackedWidget() const { return m_stack; }
    DistributeTheme *distributePage() const { return m_distribute; }
    ThemeStatus *statusPage() const { return m_status; }
    ThemeResult *resultPage() const { return m_result; }

signals:
    void sigStopGroupLearn(bool bStop);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onPageClosed();

    QWidget *m_background = nullptr;
    QVBoxLayout *m_backgroundLayout = nullptr;
    QStackedWidget *m_stack = nullptr;
    NcFramelessHelper *m_frameless = nullptr;
    DistributeTheme *m_distribute = nullptr;
    ThemeStatus *m_status = nullptr;
    ThemeResult *m_result = nullptr;
};
