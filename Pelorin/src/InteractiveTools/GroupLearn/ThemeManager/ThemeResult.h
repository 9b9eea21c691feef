#pragma once

#include "GroupLearnTypes.h"

#include <QJsonObject>
#include <QModelIndex>
#include <QPointer>
#include <QWidget>

class FileListModel;
class GroupSubmitResultListModel;
class QLabel;
class QListView;
class QPushButton;
class QQuickWidget;
class QStackedWidget;
class QTextEdit;
class StudentListModel;
class StudentSubmitListModel;
class SubmitResultCompare;
class ThemeListModel;
struct HttpFileResult;
struct HttpResult;

// Third page of the theme window: the groups with the themes they received,
// the chosen theme with the members' answers (fetched, downloaded and scaled
// on demand), and the comparison of two ticked answers.
class ThemeResult : public QWidget
{
    Q_OBJECT
public:
    static const QString groupInfoPath;
    static const QString answerListPath;

    explicit ThemeResult(QWidget *parent = nullptr);
    ~ThemeResult() override;

    void init();
    void getGroupInfo();
    bool closePage(bool ask);

    // Where a server's answer file is kept: a hash of its whole path and its
    // safe name, inside Temp/GroupStudy; empty for a path that is not
    // fetched (not http or https, or no usable name).
    static QString localAnswerPath(const QString &serverPath);

    GroupSubmitResultListModel *groupModel() const { return m_groupModel; }
    StudentSubmitListModel *answerModel() const { return m_answerModel; }
    StudentListModel *selectionModel() const { return m_selection; }
    SubmitResultCompare *compareDialog() const;

    QListView *groupListView = nullptr;
    QListView *themeListView = nullptr;
    QTextEdit *textEdit = nullptr;
    QListView *filePreviewListView = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QQuickWidget *quickWidget = nullptr;
    QListView *selectStuentListView = nullptr;
    QPushButton *compareBtn = nullptr;
    QPushButton *packUpBtn = nullptr;
    QPushButton *minBtn = nullptr;
    QPushButton *maxBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QWidget *themeWgt = nullptr;

signals:
    void sigClosed();
    void sigShowMax();
    void sigShowMin();

public slots:
    void slotChangeTheme(QString strId);
    void slotChangeGroup(QString groupId);
    void slotPackUpTheme(bool bPackUp);
    void slotStudentSelected(QModelIndex topLeft, QModelIndex bottomRight);
    void slotRemoveCompareItem(QString groupId, QString themeId, QString strStudentId, int ansId);
    void slotEnabledCompareBtn();
    void slotCompareSubmitResult();
    void slotOpenFile(QString strFilePath);
    void slotPreviewImage(QString strImagePath);
    void slotCompareCloseed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void requestAnswers(const QString &groupId, const QString &themeId);
    void httpResultCallBack(const HttpResult &result);
    void groupInfoAnswered(const HttpResult &result);
    void answersAnswered(const HttpResult &result);
    void onAttachmentDownloaded(const QJsonObject &info, const QString &savedPath);
    void onImageScaled(const QString &scaledPath, const QJsonObject &info);
    void showTheme(const GroupLearn::ThemeInfo &theme, const QList<GroupLearn::StudentSubmitResult> &results,
                   bool packUp);
    GroupLearn::GroupSubmitResult currentGroup() const;
    GroupLearn::ThemeSubmitResult currentTheme() const;
    void selectFirstGroup();
    void uncheck(const GroupLearn::SubmitCompareInfo &entry);

    QLabel *packUpLabel = nullptr;
    QLabel *expandLabel = nullptr;
    FileListModel *m_attachments = nullptr;
    ThemeListModel *m_themeModel = nullptr;
    StudentSubmitListModel *m_answerModel = nullptr;
    StudentListModel *m_selection = nullptr;
    GroupSubmitResultListModel *m_groupModel = nullptr;
    QPointer<SubmitResultCompare> m_compare;
};
