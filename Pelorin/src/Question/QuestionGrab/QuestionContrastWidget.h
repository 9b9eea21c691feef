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

// The subjective answers of two students side by side, one column each,
// opened maximised from the answers of all students.
class QuestionContrastWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionContrastWidget(QWidget *parent = nullptr);
    ~QuestionContrastWidget() override;

    void setActyGuid(const QString &acty) { m_acty = acty; }
    // Empties both columns and asks for both students' answers.
    void setStudents(const QString &left, const QString &right);
    void setScreenshot(const QPixmap &picture, const QString &path);
    void showMaximizedWindow();
    void getStudentAnswer(const QString &uuid);
    void HttpCallBack(const HttpResult &result);
    void clearAnswers();

    QString leftStudent() const { return m_left; }
    QString rightStudent() const { return m_right; }
    int storedItemCount() const;

    // Form.
    QWidget *backWidget = nullptr;
    QPushButton *minBtn = nullptr;
    QPushButton *maxBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QLabel *nameLabel1 = nullptr;
    QLabel *nameLabel2 = nullptr;
    QWidget *leftWidget = nullptr;
    QWidget *rightWidget = nullptr;
    QListWidget *listWidget1 = nullptr;
    QListWidget *listWidget2 = nullptr;
    QPushButton *viewTopicBtn = nullptr;

signals:
    void closeContrastWidget();

public slots:
    void on_minBtn_clicked();
    void on_maxBtn_clicked();
    void on_closeBtn_clicked();
    void on_viewTopicBtn_clicked();
    void downloadFinishedAddImage(int qid, QString uuid, QString path);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupForm();
    QWidget *column(QWidget *parent, int n, QLabel **name, QWidget **holder, QListWidget **list);
    void applyColumnLayout(bool maximised);

    QPixmap m_picture;
    QString m_picturePath;
    QString m_left;
    QString m_right;
    QString m_acty;
    QMap<QString, QMap<int, QuestionSubjectivaItem *>> m_items;
    // Replies of an earlier pair of students, or of a closed showing, are dropped.
    int m_generation = 0;
};
