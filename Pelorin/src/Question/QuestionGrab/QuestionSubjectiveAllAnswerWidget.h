#pragma once

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "HttpResult.h"

class CloseLineEdit;
class KvPhotoPreviewWidget;
class QHBoxLayout;
class QLabel;
class QListView;
class QListWidget;
class QPushButton;
class QuestionContrastWidget;
class QuestionNoAnswerWidget;
class QuestionSubjectivaItem;
class StudentDelegate;
class StudentModel;
class Toast;

// The result window of a subjective question in every answer mode but rush:
// the students who submitted as avatars in name order, the answers of the
// one picked, two ticked students compared side by side, the question
// picture and the students who did not answer.
class QuestionSubjectiveAllAnswerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionSubjectiveAllAnswerWidget(QWidget *parent = nullptr);
    ~QuestionSubjectiveAllAnswerWidget() override;

    void setActyGuid(const QString &acty) { m_acty = acty; }
    void setTitle(const QString &title);
    void setTopicImage(const QPixmap &picture, const QString &path);
    // Fills the avatars in name order and shows the first student.
    void setSubmitStudent(const QList<QString> &ids);
    void setAnswerMode(int mode) { answerMode = mode; }
    // In mode 0 the roster students who had not submitted.
    void setUnsubmittedStudents(const QList<QString> &ids) { unsubmittedIds = ids; }
    void setNoAnswerCount(int n);
    void getStudentAnswer(const QString &id);
    void getNoAnswerStudentList();
    void HttpCallBack(const HttpResult &result);

    QList<QString> submitted() const { return submitIds; }
    QString current() const { return currentId; }
    QList<QuestionSubjectivaItem *> items() const;
    QStringList chipIds() const { return contrastChips.keys(); }
    QList<CloseLineEdit *> chipsInOrder() const;
    StudentModel *students() const { return studentModel; }
    QuestionContrastWidget *contrast() const { return contrastWidget; }
    QuestionNoAnswerWidget *noAnswer() const { return noAnswerWidget; }

    // Form.
    QWidget *backWidget = nullptr;
    QLabel *titlelabel = nullptr;
    QPushButton *minBtn = nullptr;
    QPushButton *maxBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QListView *listView = nullptr;
    QLabel *namelabel = nullptr;
    QListWidget *listWidget = nullptr;
    QWidget *contraseWidget = nullptr;
    QPushButton *okBtn = nullptr;
    QPushButton *viewTopicBtn = nullptr;
    QPushButton *noAnswerBtn = nullptr;

signals:
    void closeDetailsWidget();

public slots:
    void on_minBtn_clicked();
    void on_maxBtn_clicked();
    void on_closeBtn_clicked();
    void on_okBtn_clicked();
    void on_viewTopicBtn_clicked();
    void on_noAnswerBtn_clicked();
    void downloadFinishedAddImage(int qid, QString uuid, QString path);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupForm();
    void clearAnswers();
    void clearChips();
    void selectionChanged(const QString &id);
    void removeChip(const QString &id);
    void readNotCommitted(const HttpResult &result);

    KvPhotoPreviewWidget *preview = nullptr;
    QuestionNoAnswerWidget *noAnswerWidget = nullptr;
    QPixmap topicPixmap;
    QString topicPath;
    StudentModel *studentModel = nullptr;
    StudentDelegate *studentDelegate = nullptr;
    QString m_acty;
    QList<QString> submitIds;
    QMap<QString, QMap<int, QuestionSubjectivaItem *>> answerItems;
    QMap<QString, CloseLineEdit *> contrastChips;
    QuestionContrastWidget *contrastWidget = nullptr;
    Toast *toast = nullptr;
    QString currentId;
    QList<QString> unsubmittedIds;
    int answerMode = 0;
    QHBoxLayout *chipLayout = nullptr;
};
