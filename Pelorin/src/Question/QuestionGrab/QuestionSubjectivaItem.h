#pragma once

#include <QStringList>
#include <QVector>
#include <QWidget>

#include "HttpResult.h"

class QButtonGroup;
class QLabel;
class QListView;
class QListWidgetItem;
class QPushButton;
class QTextEdit;
class QuestionSubjectPicListDelegate;
class QuestionSubjectPicListModel;
class Toast;

// One student's answer to one question in an answer list: title, the
// answer's text, its pictures as thumbnails and the three evaluation buttons.
// It sizes itself to its content and gives its list entry the height to use.
class QuestionSubjectivaItem : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionSubjectivaItem(QWidget *parent = nullptr);
    ~QuestionSubjectivaItem() override;

    void setActyGuid(const QString &acty) { actyGuid = acty; }
    void setStudentId(const QString &id) { studentId = id; }
    void setQuestionId(int id) { questionId = id; }
    void setTitle(const QString &title);
    // The student's own input, shown as plain text.
    void setAnswerText(const QString &text);
    // Checks the button of an evaluation given earlier (1, 2, 3); sends nothing.
    void setEvaluate(int type);
    void setColumnCount(int count) { columnCount = count; }
    void setDetailMode(bool detail) { detailMode = detail; }
    void setListItem(QListWidgetItem *item) { listItem = item; }
    void setSpaceVisible(bool visible);
    void setBackMargins(int left, int top, int right, int bottom);
    void setPictureSize(const QSize &cell, const QSize &picture);
    // Appends a picture; one already shown is not added again.
    void addImage(const QString &path);
    void setBottomSpaceLine(bool top, bool bottom);
    void updateHeight();

    QString student() const { return studentId; }
    int question() const { return questionId; }
    // 0 when no button is checked.
    int checkedEvaluation() const;
    int pictureCount() const;
    // An evaluation was clicked and its reply has not come yet.
    bool evaluationPending() const { return !m_latestDone; }
    QListView *pictureView() const { return listView; }
    QuestionSubjectPicListDelegate *pictureDelegate() const { return delegate; }

signals:
    void sizeChanged();
    void previewPicture(QVector<QString> imagePaths, QStringList selectpaths);

private slots:
    void on_outstandingBtn_clicked();
    void on_goodBtn_clicked();
    void on_badBtn_clicked();

private:
    void setupForm();
    void sendEvaluation(int type);
    void checkEvaluation(int type);

    QListWidgetItem *listItem = nullptr;
    QuestionSubjectPicListModel *model = nullptr;
    QuestionSubjectPicListDelegate *delegate = nullptr;
    QString actyGuid;
    QString studentId;
    int questionId = 0;
    int evaluateType = 1;
    int columnCount = 1;
    bool detailMode = false;

    // The evaluation the service holds as far as we know (the newest one
    // stored), put back when the latest click fails.
    void evaluationAnswered(int seq, int type, bool ok);
    int m_confirmed = 0;
    int m_confirmedSeq = 0;
    int m_sent = 0;
    bool m_latestDone = true;
    bool m_latestFailed = false;
    Toast *m_toast = nullptr;

    QWidget *backWidget = nullptr;
    QWidget *spaceWidget = nullptr;
    QLabel *titlelabel = nullptr;
    QTextEdit *textEdit = nullptr;
    QListView *listView = nullptr;
    QWidget *bottomWidget = nullptr;
    QPushButton *outstandingBtn = nullptr;
    QPushButton *goodBtn = nullptr;
    QPushButton *badBtn = nullptr;
    QButtonGroup *m_buttons = nullptr;
};
