#pragma once

#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QToolButton>

class QLabel;

// A tool button of the toolbar and its popups: an icon over a text, a tool id,
// a checked state that swaps text and icon, a disabled icon, and data that
// goes to the dispatch with the next click only.
class IconToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit IconToolButton(QWidget *parent = nullptr);

    // Builds the face and registers the button in the current toolbar.
    void init(const int &id, const QString &checkedText, const QString &text, const QString &checkedIcon,
              const QString &icon, const QString &disabledIcon, const QSize &iconSize);
    void setToolChecked(const bool &checked);
    bool isToolChecked() const { return m_checked; }
    void setConfig(const QJsonObject &data) { m_data = data; }
    int toolId() const { return m_id; }

    // What the face shows, for the windows that read it back.
    QString shownText() const;
    QString shownIcon() const { return m_shownIcon; }

public slots:
    // Hides QWidget::setEnabled: the enabled face shows the plain text and
    // icon, the disabled one the disabled icon.
    void setEnabled(bool enabled);

private:
    void onClicked();
    void showIcon(const QString &icon);

    QLabel *m_textLabel = nullptr;
    QLabel *m_iconLabel = nullptr;
    QString m_checkedText;
    QString m_text;
    QString m_checkedIcon;
    QString m_icon;
    QString m_disabledIcon;
    QString m_shownIcon;
    int m_id = -1;
    QJsonObject m_data;
    bool m_checked = false;
};
