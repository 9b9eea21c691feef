#pragma once

#include <QLineEdit>

class QPushButton;

// A small read-only tag with a close button; the owner keeps an id in data().
// A name wider than the tag is shown cut with "…" (the whole name in
// fullText() and the tool tip) instead of scrolling off its first characters.
class CloseLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    CloseLineEdit(const QString &text, const QString &closeIcon, QWidget *parent = nullptr);
    ~CloseLineEdit() override;

    QString data() const { return m_data; }
    void setData(const QString &data) { m_data = data; }
    QPushButton *closeButton() const { return m_closeButton; }
    // The name the tag was made with; text() holds what is shown.
    QString fullText() const { return m_fullText; }

signals:
    void closeLineEdit();

private:
    // Width left for the text between the padding and the close button.
    int textWidth();

    QPushButton *m_closeButton = nullptr;
    QString m_fullText;
    QString m_closeIcon;
    QString m_data;
};
