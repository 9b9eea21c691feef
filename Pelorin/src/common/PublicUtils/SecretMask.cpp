#include "SecretMask.h"

#include <QRegularExpression>

namespace {

QtMessageHandler g_next = nullptr;

// Names whose values are secrets, in query strings, form bodies, headers and JSON.
const char kNames[] = "key|token|access_token|accessToken|password|pwd|passwd|secret|ticket";

void filter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString text = SecretMask::masked(message);
    if (g_next)
        g_next(type, context, text);
}

} // namespace

namespace SecretMask {

QString mark()
{
    return QStringLiteral("***");
}

QString masked(const QString &text)
{
    // name=value up to the next separator of a query, fragment or form body.
    static const QRegularExpression assignment(
        QStringLiteral("(\\b(?:%1)=)[^&#\\s\"',;)]+").arg(QLatin1String(kNames)),
        QRegularExpression::CaseInsensitiveOption);
    // "name": "value" in JSON, and name: value in headers.
    static const QRegularExpression quoted(
        QStringLiteral("(\"(?:%1)\"\\s*:\\s*\")[^\"]*").arg(QLatin1String(kNames)),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression header(
        QStringLiteral("(\\b(?:access_token|authorization)\\s*:\\s*)(?!\")[^\\s,;]+"),
        QRegularExpression::CaseInsensitiveOption);
    // Most lines name no secret: they are passed on without a regex.
    static const char *const kHints[] = {"key", "token", "pass", "pwd", "secret", "ticket", "authorization"};
    bool hinted = false;
    for (const char *hint : kHints)
        hinted = hinted || text.contains(QLatin1String(hint), Qt::CaseInsensitive);
    if (!hinted)
        return text;
    QString out = text;
    const QString replacement = QStringLiteral("\\1") + mark();
    out.replace(assignment, replacement);
    out.replace(quoted, replacement);
    out.replace(header, replacement);
    return out;
}

void installMessageFilter()
{
    const QtMessageHandler current = qInstallMessageHandler(filter);
    if (current == filter)
        return; // already in front
    g_next = current;
}

} // namespace SecretMask
