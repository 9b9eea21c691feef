#pragma once

#include "ThemeData.h"

#include <QPointer>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class ThemeItem;
class ThemeSending;
struct HttpFileResult;
struct HttpResult;

// First page of the theme window: up to 24 theme cards, "发送主题" uploads
// their attachments, creates the themes on the classroom server and starts
// the study on the tablets.
class DistributeTheme : public QWidget
{
    Q_OBJECT
public:
    static const int maxThemes = 24;
    static const QString createThemePath;
    static const QString cloudUploadPath;
    static const QString localUploadPath;

    explicit DistributeTheme(QWidget *parent = nullptr);
    ~DistributeTheme() override;

    void init();
    // ask: confirm first; false when the teacher declines.
    bool closePage(bool ask);
    void addTheme();

    QList<ThemeItem *> items() const;
    ThemeSending *sendingOverlay() const;
    QList<ThemeData> sendList() const { return m_sendList; }

    QPushButton *minBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QListWidget *listWidget = nullptr;
    QPushButton *addThemeBtn = nullptr;
    QPushButton *sendThemeBtn = nullptr;

signals:
    void sigClosed();
    void sigSendThemeFinished();
    void sigShowMin();

public slots:
    void slotSendTheme();
    void slotDeleteTheme();
    void slotThemeDataChanged();

private:
    void buildForm();
    void createThemeItem();
    void renumber();
    void buildGroupList();
    void createTheme();
    void onUploadResult(const HttpFileResult &result);
    void uploadFailed();
    void cancelUploads();
    void httpResultCallBack(const HttpResult &result);
    void closeOverlay();

    bool m_addGuard = true;
    QList<QPair<ThemeItem *, QListWidgetItem *>> m_items;
    QList<ThemeData> m_sendList;
    QPointer<ThemeSending> m_overlay;
    QStringList m_uploadTasks;
    int m_send = 0; // the current send; reports of an aborted one are dropped
    bool m_creating = false;
};
