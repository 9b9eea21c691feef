/*
 * Builds a form body by chained calls; the text and number overloads turn their value into UTF-8
 * bytes for the byte-array one, which encodes it.
 */
#include "FormBody.h"

#include <QUrl>

FormBody &FormBody::add(const char *name, const QByteArray &utf8Value)
{
    if (!body.isEmpty())
        body += '&';
    body += name;
    body += '=';
    body += QUrl::toPercentEncoding(QString::fromUtf8(utf8Value));
    return *this;
}

FormBody &FormBody::add(const char *name, const QString &value)
{
    return add(name, value.toUtf8());
}

FormBody &FormBody::add(const char *name, qint64 value)
{
    return add(name, QByteArray::number(value));
}
