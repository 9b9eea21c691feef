#ifndef FORMBODY_H
#define FORMBODY_H

#include <QByteArray>
#include <QString>

// A form body of name=value pairs joined by ampersands, in the order added.
// Every value is percent-encoded on its own, so a uuid, a subject name or a
// JSON array can never add or change fields of the form; ids, digits and
// letters come out unchanged.
class FormBody
{
public:
    FormBody &add(const char *name, const QString &value);
    FormBody &add(const char *name, const QByteArray &utf8Value);
    FormBody &add(const char *name, qint64 value);
    QByteArray toByteArray() const { return body; }

private:
    QByteArray body;
};

#endif // FORMBODY_H
