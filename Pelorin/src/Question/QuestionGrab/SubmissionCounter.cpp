/*
 * Keeps the accepted students of one question, refusing empty ids, repeats and, unless anybody may
 * answer, students not addressed.
 */
#include "SubmissionCounter.h"

void SubmissionCounter::reset(bool anybody, const QStringList &addressed)
{
    m_anybody = anybody;
    m_addressed = addressed;
    m_submitted.clear();
}

bool SubmissionCounter::add(const QString &uuid)
{
    if (uuid.isEmpty() || m_submitted.contains(uuid))
        return false;
    if (!m_anybody && !m_addressed.contains(uuid))
        return false;
    m_submitted.append(uuid);
    return true;
}
