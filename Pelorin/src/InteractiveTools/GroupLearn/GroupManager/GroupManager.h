#pragma once

#include "ShadowDialog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QRect>

#include <functional>

class GroupSelecting;
class GroupStudentList;
class GroupTypeSelect;
class MyStackedWidget;
class NoGroupedStudentList;
class ThemeManager;

// The dialog a group study begins with, and its owner until it ends: the
// four grouping pages, the start and end notices to the tablets, the hand-over
// of the registered groups to the themes.
class GroupManager : public ShadowDialog
{
    Q_OBJECT
public:
    explicit GroupManager(QWidget *parent = nullptr);
    ~GroupManager() override;

    void initPages();
    void reset();
    void startGroupLearn();
    void endGroupLearn(const bool &askFirst);

    // The area the theme window is centred on (the toolbar's screen); the
    // window is shown only when it gives a rectangle.
    void setThemeWindowArea(const std::function<QRect()> &area);
    ThemeManager *themeWindow() const;

    // Retained with QoS 2 on "/edu/scr/cmd/<type>/<teacher>".
    static void publishGroupMessage(const QString &type, const QString &action, const QJsonObject &data);

    MyStackedWidget *stackedWidget() const { return m_stack; }
    GroupTypeSelect *typePage() const { return m_typePage; }
    GroupSelecting *groupingPage() const { return m_groupingPage; }
    GroupStudentList *memberPage() const { return m_memberPage; }
    NoGroupedStudentList *ungroupedPage() const { return m_ungroupedPage; }

signals:
    void sigGroupLearnStatusChanged(bool bStart);

public slots:
    void slotDistributeTheme(QJsonArray groupArray);
    void slotShowUnGroupStudents();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void sendGroupLearnStatus(bool start);
    // A page confirmed the end: the next close really closes.
    void closeFromPage();
    void showFixedGroup(const QString &classId, const QString &groupId);
    void showFaceGroup(const QString &groupId);
    void refreshMemberPage(const QString &groupId);

    MyStackedWidget *m_stack = nullptr;
    GroupTypeSelect *m_typePage = nullptr;
    GroupSelecting *m_groupingPage = nullptr;
    GroupStudentList *m_memberPage = nullptr;
    NoGroupedStudentList *m_ungroupedPage = nullptr;
    bool m_closeAllowed = false;
    QPointer<ThemeManager> m_themeWindow;
    std::function<QRect()> m_themeArea;
};
