#pragma once

#include <QString>

class KvPhotoPreviewWidget;

// The screenshot question dialog. Holds what every window of the question
// tools shares: the question-type and answer-mode codes with their titles,
// and the one picture preview window of the process.
class QuestionGrabDlg
{
public:
    // Question types as sent to the server and the tablets.
    enum QuestionType { SingleChoice = 0, MultipleChoice = 1, Judge = 2, Subjective = 3 };
    // Who answers a question.
    enum AnswerMode { AllAnswer = 0, DesignatedAnswer = 1, RaiseAnswer = 2, RandomAnswer = 3, RushAnswer = 4 };

    // Untranslated keys ("single_choice", "all_answers", ...); empty for an
    // unknown code.
    static QString typeKey(int type);
    static QString modeKey(int mode);
    // The keys translated in this class's context.
    static QString typeText(int type);
    static QString modeText(int mode);
    // The title of a question: type text + "-" + mode text (单选-全体答题).
    static QString questionTitle(int type, int mode);

    // The preview window shared by the result windows, made without parent on
    // first use. Whoever deletes it clears the pointer, so the next call makes
    // a new one.
    static KvPhotoPreviewWidget *sharedPreview();
};
