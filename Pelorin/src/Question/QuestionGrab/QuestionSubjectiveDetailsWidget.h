#pragma once

#include <QMap>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "HttpResult.h"

class QLabel;
class QListWidget;
class QPushButton;
class QuestionSubjectivaItem;

// The answers of one student to a subjective question (the rush winner), one
// item per question with three thumbnails to a row, the evaluation buttons
// and the question picture.
class QuestionSubjectiveDetailsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionSubjectiveDetailsWidget(QWidget *parent = nullptr);
    ~QuestionSubjectiveDetailsWidget() override;

    void setActyGuid(const QString &acty) { m_acty = acty; }
    void setTopicImage(const QPixmap &picture, const QString &path);
    // Empties the answers and asks for this student's.
    void setStudentId(const QString &id);
    void getStudentAnswer(const QString &id);
    void HttpCallBack(const HttpResult &result);

    QString studentId() const { return m_studentId; }
    QList<QuestionSubjectivaItem *> items() const;

    // Form.
    QWidget *backWidget = nullptr;
    QLabel *label = nullptr;
    QLabel *namelabel = nullptr;
    QPushButton *minBtn = nullptr;
    QPushButton *maxBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QListWidget *listWidget = nullptr;
    QPushButton *okBtn = nullptr;

signals:
    void closeDetailsWidget();

public slots:
    void on_minBtn_clicked();
    void on_maxBtn_clicked();
    void on_closeBtn_clicked();
    void on_okBtn_clicked();
    void downloadFinishedAddImage(int qid, QString uuid, QString path);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupForm();
    void clearAnswers();
    void resizeItems(const QSize &cell, const QSize &picture);

    QPixmap m_topicPixmap;
    QString m_topicPath;
    QString m_acty;
    QString m_studentId;
    QMap<QString, QMap<int, QuestionSubjectivaItem *>> m_answerItems;
};
