#pragma once

#include <QString>
#include <QWidget>

// One question tab of the objective results: the question's name, in the
// accent colour with a short underline while it is the current tab. It
// keeps the right answer the teacher set for that question.
class QuestionTitleItem : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionTitleItem(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return m_title; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setIndex(int index) { m_index = index; }
    int index() const { return m_index; }
    void setQuestionId(int id) { m_questionId = id; }
    int questionId() const { return m_questionId; }
    void setRightAnswer(const QString &answer) { m_rightAnswer = answer; }
    QString rightAnswer() const { return m_rightAnswer; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
    int m_index = 0;
    int m_questionId = 0;
    QString m_title;
    QString m_rightAnswer;
};
