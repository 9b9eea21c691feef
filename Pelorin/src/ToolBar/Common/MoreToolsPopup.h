#pragma once

#include <QImage>
#include <QString>

#include "ShadowDialog.h"

class IconToolButton;
class QLabel;
class QPushButton;

// The popup of the more button: the teacher's avatar and name, class out,
// person centre, feedback, version update and exit. It also leaves the lesson
// when the server says the login token is no longer valid.
class MoreToolsPopup : public ShadowDialog
{
    Q_OBJECT
public:
    explicit MoreToolsPopup(QWidget *parent = nullptr);

    void initTools();

    QWidget *headWgt;
    QLabel *nameLabel;
    QPushButton *classOutBtn;
    QWidget *lineWgt;
    IconToolButton *personCenterBtn;
    IconToolButton *adviceFeedbackBtn;
    IconToolButton *updateBtn;
    IconToolButton *logoutBtn;

    // The round avatar drawn on headWgt (null when there is none).
    QImage avatarImage() const { return m_avatar; }

public slots:
    void onTokenInvalid();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void askClassOut();
    void refreshAvatar();

    QString m_avatarPath;
    QImage m_avatar;
};
