#pragma once

#include <QString>
#include <QUrl>

// The requests of the organization's single-sign-on service. Every value goes
// into the query percent-encoded on its own, so a ticket holding "&", "#" or
// "+" reaches the service whole.
namespace SsoTicket {

// The device id of this installation from [KOREX] deviceId of the INI file:
// created (a new UUID) and stored when the group or the value is missing or
// empty. Returned without braces; a stored value with braces is not rewritten.
QString deviceId(const QString &iniFile);

// loginUrl + "?deviceId=<id>&themeType=2"
QUrl loginPageUrl(const QString &loginUrl, const QString &deviceId);

// validateUrl + "?appkey=<key>&tgt=<ticket>&client=pc&deviceId=<id>"
QUrl validationUrl(const QString &validateUrl, const QString &appKey, const QString &tgt, const QString &deviceId);

} // namespace SsoTicket
