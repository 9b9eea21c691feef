#include "QuestionGrabDlg.h"

#include <QCoreApplication>
#include <QPointer>

#include "KvPhotoPreviewWidget.h"

namespace {

const char *const kTypeKeys[] = {
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "single_choice"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "multiple_choice"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "judge"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "subjective"),
};

const char *const kModeKeys[] = {
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "all_answers"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "designated_answer"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "raise_answer"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "random_answer"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "rush_answer"),
};

template <size_t N>
const char *keyOf(const char *const (&keys)[N], int code)
{
    return code >= 0 && code < int(N) ? keys[code] : nullptr;
}

QString translated(const char *key)
{
    // Translated through the application so titles work before any dialog exists.
    return key ? QCoreApplication::translate("QuestionGrabDlg", key) : QString();
}

QPointer<KvPhotoPreviewWidget> s_preview;

} // namespace

QString QuestionGrabDlg::typeKey(int type)
{
    return QString::fromLatin1(keyOf(kTypeKeys, type));
}

QString QuestionGrabDlg::modeKey(int mode)
{
    return QString::fromLatin1(keyOf(kModeKeys, mode));
}

QString QuestionGrabDlg::typeText(int type)
{
    return translated(keyOf(kTypeKeys, type));
}

QString QuestionGrabDlg::modeText(int mode)
{
    return translated(keyOf(kModeKeys, mode));
}

QString QuestionGrabDlg::questionTitle(int type, int mode)
{
    return typeText(type) + QLatin1Char('-') + modeText(mode);
}

KvPhotoPreviewWidget *QuestionGrabDlg::sharedPreview()
{
    if (!s_preview)
        s_preview = new KvPhotoPreviewWidget(nullptr);
    return s_preview;
}
