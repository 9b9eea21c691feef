#pragma once

#include <QLineEdit>

class QPushButton;

// A small read-only tag with a close button; the owner keeps an id in data().
class CloseLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    CloseLineEdit(const QString &text, const QString &closeIcon, QWidget *parent = nullptr);
    ~CloseLineEdit() override;

    QString data() const { return m_data; }
    void setData(const QString &data) { m_data = data; }
    QPushButton *closeButton() const { return m_closeButton; }

signals:
    void closeLineEdit();

private:
    QPushButton *m_closeButton = nullptr;
    QString m_closeIcon;
    QString m_data;
};
