#pragma once

#include <QDialog>

class SendingSvgUI;

// The "发送中" overlay with a spinner, shown while themes are sent.
class ThemeSending : public QDialog
{
    Q_OBJECT
public:
    explicit ThemeSending(QWidget *parent = nullptr);
    ~ThemeSending() override;

protected:
    // Presses on the overlay go nowhere.
    void mousePressEvent(QMouseEvent *event) override;

private:
    SendingSvgUI *m_spinner;
};
