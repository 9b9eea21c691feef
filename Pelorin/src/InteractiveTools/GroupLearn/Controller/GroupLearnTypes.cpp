/*
 * Makes the group study records usable in QVariants, turns an answer into a map for QML and enters
 * finished downloads into it.
 */
#include "GroupLearnTypes.h"

#include <QUrl>

namespace GroupLearn {

void registerMetaTypes()
{
    // The lambda runs once, during the first call, as a static's initialiser does.
    static const bool registered = [] {
        qRegisterMetaType<ClassGroupInfo>("GroupLearn::ClassGroupInfo");
        qRegisterMetaType<ClassGroupSelectStatus>("GroupLearn::ClassGroupSelectStatus");
        qRegisterMetaType<GroupSubmitStatus>("GroupLearn::GroupSubmitStatus");
        qRegisterMetaType<StudentSubmitResult>("GroupLearn::StudentSubmitResult");
        qRegisterMetaType<ThemeSubmitResult>("GroupLearn::ThemeSubmitResult");
        qRegisterMetaType<GroupSubmitResult>("GroupLearn::GroupSubmitResult");
        qRegisterMetaType<SubmitCompareInfo>("GroupLearn::SubmitCompareInfo");
        return true;
    }();
    Q_UNUSED(registered)
}

QVariantMap answerMap(const StudentSubmitResult &result)
{
    // The keys are the names the views look up, so renaming one breaks them without a compile
    // error.
    return {{QStringLiteral("studentId"), result.studentId},
            {QStringLiteral("checked"), result.checked},
            {QStringLiteral("answerId"), result.answerId},
            {QStringLiteral("resultContext"), result.resultContext},
            {QStringLiteral("filesPath"), result.filesPath},
            {QStringLiteral("tempFilesPath"), result.tempFilesPath}};
}

bool applyDownloadedFile(StudentSubmitResult &result, const QString &serverPath,
                         const QString &localPath, const QString &displayPath)
{
    // Exact match, first entry only. With filesPath holding s/a and s/b, the path s/b gives k = 1.
    // A file listed twice needs a second call, which finds the next entry because the first now
    // holds localPath.
    const int k = result.filesPath.indexOf(serverPath);
    if (k < 0)
        return false;
    result.filesPath[k] = localPath;
    // Both lists are filled together; one that came short keeps its entries
    // rather than being written past its end.
    if (k < result.tempFilesPath.size() && !displayPath.isEmpty())
        result.tempFilesPath[k] = QUrl::fromLocalFile(displayPath).toString();
    return true;
}

} // namespace GroupLearn
