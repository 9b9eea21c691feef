/*
 * Shows a tool's icon and text through two child labels instead of the face QToolButton paints,
 * and passes clicks to the toolbar that ToolBarHolder holds at that moment. init() has to run
 * first: it creates the labels and sets the id sent with each click. Later state changes only swap
 * the text and the icon address on those labels.
 */
#include "IconToolButton.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ToolBar.h"
#include "ToolBarHolder.h"

IconToolButton::IconToolButton(QWidget *parent)
    : QToolButton(parent)
{
    connect(this, &QToolButton::clicked, this, &IconToolButton::onClicked);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

void IconToolButton::init(const int &id, const QString &checkedText, const QString &text, const QString &checkedIcon,
                          const QString &icon, const QString &disabledIcon, const QSize &iconSize)
{
    m_id = id;
    m_checkedText = checkedText;
    m_text = text;
    m_checkedIcon = checkedIcon;
    m_icon = icon;
    m_disabledIcon = disabledIcon;
    // The label shows the text; a text left on the button itself would be painted as well.
    setText(QString());

    // Built once, since a widget accepts only one layout. A second init() reuses the labels and
    // replaces their content.
    if (!m_textLabel) {
        m_textLabel = new QLabel(checkedText, this);
        m_textLabel->setAlignment(Qt::AlignCenter);
        m_textLabel->setStyleSheet(QStringLiteral("QLabel{font-size: 14px; font-weight: 400; color: rgba(51, 51, 51, 255);}"
                                                  "QLabel:disabled{font-size: 14px; font-weight: 400;"
                                                  " color: rgba(51, 51, 51, 100);}"));
        m_iconLabel = new QLabel(this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 6);
        layout->setSpacing(0);
        layout->addStretch();
        layout->addWidget(m_iconLabel);
        layout->addStretch();
        layout->addWidget(m_textLabel);
    }
    // Only the height of the icon area counts; the image keeps its aspect.
    m_iconLabel->setFixedHeight(iconSize.height());
    setStyleSheet(QStringLiteral("QToolButton{border-radius:4px; border:none; background-color:transparent;}"
                                 "QToolButton:pressed{border-radius:4px; border:none; background-color:#F6F6F6;}"));

    if (ToolBar *bar = ToolBarHolder::instance()->toolBar())
        bar->registerToolButton(id, this);

    // Comes after the registration, so the button starts unchecked whatever the toolbar did to it
    // there.
    m_checked = false;
    showIcon(m_icon);
    m_textLabel->setText(m_text);
}

void IconToolButton::setToolChecked(const bool &checked)
{
    // Stored even before the labels exist, but init() sets it back to false.
    m_checked = checked;
    if (!m_textLabel)
        return;
    showIcon(checked ? m_checkedIcon : m_icon);
    m_textLabel->setText(checked ? m_checkedText : m_text);
}

// QWidget::setEnabled is not virtual: a call through a QWidget pointer skips this one and leaves
// the face unchanged.
void IconToolButton::setEnabled(bool enabled)
{
    if (m_textLabel) {
        m_textLabel->setText(m_text);
        showIcon(enabled ? m_icon : m_disabledIcon);
    }
    QWidget::setEnabled(enabled);
}

QString IconToolButton::shownText() const
{
    return m_textLabel ? m_textLabel->text() : QString();
}

void IconToolButton::onClicked()
{
    ToolBar *bar = ToolBarHolder::instance()->toolBar();
    if (!bar)
        return;
    bar->postToolClick(m_id, m_data);
    // Cleared after sending, so data from setConfig() goes out once and the next click sends an
    // empty object.
    m_data = QJsonObject();
}

void IconToolButton::showIcon(const QString &icon)
{
    m_shownIcon = icon;
    // image: scales the drawing down into the label and keeps its aspect.
    m_iconLabel->setStyleSheet(QStringLiteral("image:url(%1);border:none;background:transparent;").arg(icon));
}
