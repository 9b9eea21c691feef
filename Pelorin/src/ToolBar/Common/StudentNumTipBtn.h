#pragma once

#include <QWidget>

// The badge at the top of the toolbar: students online over all students of
// the lesson, split by a slash. A click opens the roster.
class StudentNumTipBtn : public QWidget
{
    Q_OBJECT
public:
    explicit StudentNumTipBtn(QWidget *parent = nullptr);

    void setNum(const int &online, const int &total);
    int online() const { return m_online; }
    int total() const { return m_total; }

signals:
    void sigBtnClicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_online = 0;
    int m_total = 0;
};
