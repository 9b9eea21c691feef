#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The value records of one group study, passed between its windows, list
// models, item painters and QML views.
namespace GroupLearn {

// Item-data role under which every group-learning model hands out the row's
// whole record; model-specific roles follow it.
constexpr int RecordRole = Qt::UserRole + 100;

struct GroupInfo
{
    QString groupId;
    QString groupName;
    QStringList studentIds; // in joining order
};

struct ClassGroupInfo
{
    QString classId;   // empty for the one pseudo-class of face-to-face grouping
    QString className;
    QList<GroupInfo> groups;
};

struct GroupSelectItem
{
    QString groupId;
    bool checked = false;
};

struct ClassGroupSelectStatus
{
    QString classId; // empty: no class heading
    QString className;
    QList<GroupSelectItem> groups;
};

struct MemberSubmitState
{
    QString studentId;
    bool submitted = false;
};

struct GroupSubmitStatus
{
    int type = 0; // 0 class heading, 1 group
    QString classId;
    QString className;
    QString groupId;
    int submittedCount = 0;
    QList<MemberSubmitState> members;
};

struct StudentSubmitResult
{
    QString studentId;
    int answerId = 0;
    QString resultContext;
    QStringList filesPath;     // server path until downloaded, then the local file
    QStringList tempFilesPath; // same length: server path until a display copy exists
    bool checked = false;
};

struct ThemeSubmitResult
{
    QString themeId;
    QList<StudentSubmitResult> results;
    bool packUp = false;
};

struct GroupSubmitResult
{
    int type = 0; // 0 class heading, 1 group
    QString classId;
    QString className;
    QString groupId;
    QList<ThemeSubmitResult> themes;
    int memberCount = 0;
    int submittedCount = 0;
};

struct SubmitCompareInfo
{
    QString groupId;
    QString themeId;
    StudentSubmitResult result;
};

struct ClassSubmitStatus
{
    QString classId;
    QString className;
    QList<GroupSubmitStatus> groups;
};

struct ClassSubmitResult
{
    QString classId;
    QString className;
    QList<GroupSubmitResult> groups;
};

struct ThemeInfo
{
    QString themeId;
    QString themeName;
    QString themeContent;
    QStringList files;
};

// Registers the records that travel inside a QVariant; cheap after the first call.
void registerMetaTypes();

// The answer as the QML views read it ("result").
QVariantMap answerMap(const StudentSubmitResult &result);

// Puts a finished download into an answer: the first entry holding serverPath
// becomes localPath and its display entry the URL of displayPath (kept as it
// is when displayPath is empty: a file that is no picture). False when the
// answer does not hold serverPath.
bool applyDownloadedFile(StudentSubmitResult &result, const QString &serverPath,
                         const QString &localPath, const QString &displayPath);

} // namespace GroupLearn

Q_DECLARE_METATYPE(GroupLearn::ClassGroupInfo)
Q_DECLARE_METATYPE(GroupLearn::ClassGroupSelectStatus)
Q_DECLARE_METATYPE(GroupLearn::GroupSubmitStatus)
Q_DECLARE_METATYPE(GroupLearn::StudentSubmitResult)
Q_DECLARE_METATYPE(GroupLearn::ThemeSubmitResult)
Q_DECLARE_METATYPE(GroupLearn::GroupSubmitResult)
Q_DECLARE_METATYPE(GroupLearn::SubmitCompareInfo)
