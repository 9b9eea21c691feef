/*
 * Keeps one fixed list of questions and hands it out as objects, by id lookup or as JSON. The list
 * is built on first use and stays unchanged until the program ends, so a pointer from find stays
 * valid.
 */
#include "BankCatalog.h"

#include <QJsonObject>

namespace BankCatalog {

const QList<Question> &questions()
{
    // Letters in right count positions in options: "B" of 7001 is the second option, 11, and "AC"
    // of 7002 means 2 and 11.
    static const QList<Question> list{
        {7001, 0, QStringLiteral("3 + 4 × 2 = ?"), {QStringLiteral("14"), QStringLiteral("11"), QStringLiteral("10"), QStringLiteral("9")}, QStringLiteral("B")},
        {7002, 1, QStringLiteral("下列哪些是质数？"), {QStringLiteral("2"), QStringLiteral("9"), QStringLiteral("11"), QStringLiteral("15")}, QStringLiteral("AC")},
        {7003, 2, QStringLiteral("一个三角形的内角和是 180°。"), {}, QStringLiteral("A")},
        {7004, 0, QStringLiteral("“床前明月光”的作者是谁？"), {QStringLiteral("杜甫"), QStringLiteral("李白"), QStringLiteral("王维")}, QStringLiteral("B")},
        {7005, 3, QStringLiteral("用自己的话说一说什么是分数。"), {}, QString()},
        {7006, 2, QStringLiteral("0 是最小的自然数。"), {}, QStringLiteral("A")},
    };
    return list;
}

const Question *find(qint64 id)
{
    for (const Question &q : questions())
        if (q.id == id)
            return &q;
    return nullptr;
}

QJsonArray toJson()
{
    QJsonArray list;
    // The right letters are not copied, so a receiver of this JSON cannot read the answers from
    // it.
    for (const Question &q : questions())
        list.append(QJsonObject{{QStringLiteral("id"), q.id},
                                {QStringLiteral("type"), q.type},
                                {QStringLiteral("stem"), q.stem},
                                {QStringLiteral("options"), QJsonArray::fromStringList(q.options)}});
    return list;
}

} // namespace BankCatalog
