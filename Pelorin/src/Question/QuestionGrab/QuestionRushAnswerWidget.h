#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

// Shows the first student who rushed to answer and how long the answer takes.
// The close button gives closeRushAnswerQuestion, every other close
// endRushAnswerQuestion.
class QuestionRushAnswerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionRushAnswerWidget(QWidget *parent = nullptr);
    ~QuestionRushAnswerWidget() override;

    // The caller keeps the first winner: it passes one only while
    // getRushStudent() is empty.
    void setRushStudent(const QString &uuid);
    QString getRushStudent() const { return m_winner; }
    void setTitle(const QString &text);

    bool isCounting() const;
    // One second of the clock (what the 1 s timer runs).
    void tick();

    // Form.
    QLabel *titlelabel = nullptr;
    QPushButton *closeBtn = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QWidget *rushingWidget = nullptr;
    QWidget *answerWidget = nullptr;
    QLabel *timeLabel = nullptr;
    QLabel *headLabel = nullptr;
    QLabel *nameLabel = nullptr;
    QPushButton *endBtn = nullptr;

signals:
    void closeRushAnswerQuestion();
    void endRushAnswerQuestion();

public slots:
    void on_closeBtn_clicked();
    void on_endBtn_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupForm();
    void updateTime(int seconds);

    QString m_winner;
    int m_elapsed = 0;
    QTimer *m_clock = nullptr;
    bool m_closedByButton = false;
};
