#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

// One flying comment: the sender's avatar, name and text.
class BarrageItem : public QWidget
{
    Q_OBJECT
public:
    explicit BarrageItem(QWidget* parent = nullptr);

    // Names keep 11 characters, contents 25, then "..."; shown as plain text.
    void setData(const QString& avatar, const QString& name, const QString& content, const QString& fontSize,
                 const QColor& color);

    // The first max characters (whole characters, never half an emoji), with
    // "..." when the text was longer.
    static QString cut(const QString& text, int max);

    // The parts that show: avatar, name and text.
    QList<const QWidget*> parts() const;
    QLabel* nameLabel() const { return m_name; }
    QLabel* textLabel() const { return m_text; }

private:
    QLabel* m_avatar;
    QLabel* m_name;
    QLabel* m_text;
};
