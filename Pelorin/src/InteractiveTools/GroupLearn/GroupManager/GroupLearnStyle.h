#pragma once

#include <QString>

// Style sheets shared by the grouping pages.
namespace GroupLearnStyle {

// The red action buttons ("分发主题", "开始分组", "完成分组", "确定").
inline QString redButton()
{
    return QStringLiteral("QPushButton{background-color:#DE6F6F;color:#FFFFFF;font-size:14px;border:none;"
                          "border-radius:4px;}"
                          "QPushButton:hover,QPushButton:pressed{background-color:#BA5757;}"
                          "QPushButton:disabled{background-color:#FFFFFF;color:#BABABA;"
                          "border:1px solid #BABABA;}");
}

// A button drawn by one image, another one when hovered or pressed.
inline QString imageButton(const QString &up, const QString &down)
{
    return QStringLiteral("QPushButton{border:none;background:transparent;image:url(%1);}"
                          "QPushButton:hover,QPushButton:pressed{image:url(%2);}")
        .arg(up, down);
}

inline QString closeButton()
{
    return imageButton(QStringLiteral(":/KvPhotoUpload/res/image/time_widget_close.svg"),
                       QStringLiteral(":/KvPhotoUpload/res/image/time_widget_close_press.svg"));
}

inline QString backButton()
{
    return imageButton(QStringLiteral(":/ToolbarImage/res/goBackUp.svg"),
                       QStringLiteral(":/ToolbarImage/res/goBackDown.svg"));
}

inline QString listView()
{
    return QStringLiteral("QListView{border:none;background-color:#EFEFEF;}");
}

inline QString separator()
{
    return QStringLiteral("background-color:#E8E8E8;");
}

} // namespace GroupLearnStyle
