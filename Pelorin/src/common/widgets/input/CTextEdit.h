#pragma once

#include <QTextEdit>

class QLabel;

// A plain text editor limited to a maximum number of characters, with an
// optional counter "length/maximum" in its lower right corner.
class CTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit CTextEdit(QWidget *parent = nullptr);
    ~CTextEdit() override;

    void setMaxLength(int n);
    int maxLength() const { return m_maxLength; }
    QLabel *counterLabel() const { return m_counter; }

    // Set by the owner before the first resize to show the counter.
    bool showCounter = false;

public slots:
    void onTextChanged();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    int m_maxLength = 500;
    QLabel *m_counter = nullptr;
};
