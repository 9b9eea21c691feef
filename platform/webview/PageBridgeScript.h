#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class QObject;

// The script a view injects at document creation. It defines every exposed
// object under its name at once, with one stub per invokable method and public
// slot, so a page's own inline scripts can call it while the web channel is
// still connecting: calls are queued and forwarded, in order, once the channel
// is up. The web channel's client library is prepended.
namespace PageBridgeScript {

// Invokable methods and public slots of the object, by name, without duplicates.
QStringList methodNames(const QObject *object);

// The whole script for the objects (name -> method names).
QString build(const QMap<QString, QStringList> &objects);

} // namespace PageBridgeScript
