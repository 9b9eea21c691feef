#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// The questions of the simulated question bank: the same few for every
// teacher and subject. The pages list them, the classroom service builds a
// bank activity from their ids and the tablets answer them.
namespace BankCatalog {

struct Question {
    qint64 id = 0;
    int type = 0; // 0 single choice, 1 multiple choice, 2 judge, 3 subjective
    QString stem;
    QStringList options; // empty for judge and subjective questions
    QString right;       // the right letters; empty for subjective questions
};

const QList<Question> &questions();
// The question with this id, or nullptr.
const Question *find(qint64 id);
// The questions as the pages show them: id, type, stem, options.
QJsonArray toJson();

} // namespace BankCatalog
