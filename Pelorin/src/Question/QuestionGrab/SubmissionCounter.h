#pragma once

#include <QStringList>

// Who has submitted the current question: each student once, and, when the
// question was sent to chosen students, only those. A resubmission or a
// stranger's submission would otherwise end answering for everybody.
class SubmissionCounter
{
public:
    // anybody: every student may answer (all students); otherwise only the
    // addressed ones.
    void reset(bool anybody, const QStringList &addressed);
    // True when the submission counts.
    bool add(const QString &uuid);
    int count() const { return m_submitted.size(); }
    QStringList submitted() const { return m_submitted; }

private:
    bool m_anybody = true;
    QStringList m_addressed;
    QStringList m_submitted;
};
