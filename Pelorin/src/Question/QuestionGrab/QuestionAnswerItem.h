#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

// One bar of an objective question's statistics: the number of students
// above, a grey bar filled from the bottom by the answer's share, the answer
// (or a tick or cross for a judge question) below, and on the right answer's
// bar a praise icon. Clicks count on release; a release before the first
// paint hits nothing.
class QuestionAnswerItem : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionAnswerItem(QWidget *parent = nullptr);

    void setAnswer(const QString &answer, bool isjudge, int topic_Type);
    void setCount(int count) { m_count = count; }
    void setTotal(int total) { m_total = total; }
    // The caller repaints afterwards.
    void setRightAnswer(bool right) { m_rightAnswer = right; }

    QString answer() const { return m_answer; }
    int count() const { return m_count; }
    // Stored as 1 once read when it was 0.
    int total() const { return m_total; }
    bool isRightAnswer() const { return m_rightAnswer; }
    double ratio();

    // Where the last paint put the bar and the praise icon (widget coordinates).
    QRect barRect() const { return m_barRect; }
    QRect praiseRect() const { return m_praiseRect; }

signals:
    void clickedPraise(QString answer);
    void clickedViewStudents(QString answer, bool isjudge = false, int topic_Type = 1);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool praiseHit(const QPoint &pos) const;

    int m_itemWidth = 70;
    int m_barWidth = 45;
    int m_count = 1;
    int m_total = 1;
    QString m_answer;
    QRect m_praiseRect;
    QRect m_barRect;
    bool m_praisePressed = false;
    int m_questionType = 0;
    bool m_isjudge = false;
    bool m_rightAnswer = false;
};
