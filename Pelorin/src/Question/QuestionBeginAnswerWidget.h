#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

// The window shown while the students answer a question: the title, the time
// since answering began, how many submitted and how many did not yet. Closing
// it tells the owner whether answering was ended (endAnswer) or abandoned
// (closeAnswer).
class QuestionBeginAnswerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionBeginAnswerWidget(QWidget *parent = nullptr);
    ~QuestionBeginAnswerWidget() override;

    // Starts the clock; keeps the time already counted (a close resets it).
    void start();
    void setTitle(const QString &title);
    // Takes effect at the next submission count or user count.
    void setTotalNum(int total);
    void setAnswerMode(int mode);
    void setSubmitNum(int submitted);
    int noAnswerNum() const;
    // Everybody has answered.
    void passiveEndAnswer();

    int elapsedSeconds() const { return m_elapsed; }
    bool isCounting() const;
    // One second of the clock (what the 1 s timer runs).
    void tick();

    // Form.
    QWidget *backWidget = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *closeBtn = nullptr;
    QLabel *timelabel = nullptr;
    QLabel *submitlabel = nullptr;
    QLabel *noanswerlabel = nullptr;
    QPushButton *endBtn = nullptr;

signals:
    void endAnswer();
    void closeAnswer();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_endBtn_clicked();
    void on_closeBtn_clicked();
    void userCountChanged(int count);

private:
    void setupForm();
    void showCounts(int submitted);
    void showTime();

    int m_elapsed = 0;
    int m_total = 0;
    QTimer *m_timer = nullptr;
    bool m_ended = false;
    int m_answerMode = 0;
};
