#pragma once

#include <QWidget>

class NcFramelessHelper;
class QCefView;
class QPushButton;

// The window that shows the organization's single-sign-on page: frameless,
// movable but not resizable, application-modal, 1154 x 820. Closing it (its
// close button, or a click emitted by the login window) closes the view and the
// window, schedules the window's deletion and emits sigWebWidgetClose.
class KvOrganizeLoginWdiget : public QWidget
{
    Q_OBJECT
public:
    explicit KvOrganizeLoginWdiget(QWidget *parent = nullptr);
    ~KvOrganizeLoginWdiget() override;

    // Shows the object to the page's script under the name.
    void registerCallback(const QString &name, QObject *object);
    void navigate(const QString &url);

    QCefView *cefView() const { return m_cefView; }
    QPushButton *closeButton() const { return pbClose; }

signals:
    void sigWebWidgetClose();

private:
    void closePage();

    NcFramelessHelper *m_frameless = nullptr;
    QCefView *m_cefView = nullptr;
    QWidget *widgetContainer = nullptr;
    QPushButton *pbClose = nullptr;
};
