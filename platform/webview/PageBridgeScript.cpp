/*
 * Turns a map of object names and method names into one piece of JavaScript: Qt's web channel
 * client, then a bootstrap function called with the map as its argument. methodNames reads the
 * names from an object's meta-object and build writes them in. In the page, a stub call waits in
 * pending until the channel delivers its objects; then the window names switch to those objects
 * and the queue is replayed. A stub returns nothing, so a call made through one cannot give its
 * caller a result.
 */
#include "PageBridgeScript.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QMetaMethod>
#include <QObject>

namespace {

// Names and methods reach the script as a JSON literal, never spliced into
// quoted text.
const char bootstrap[] = R"JS(
(function (exposed) {
    var pending = [];
    var channelObjects = null;
    Object.keys(exposed).forEach(function (name) {
        var stub = {};
        exposed[name].forEach(function (method) {
            stub[method] = function () {
                var args = Array.prototype.slice.call(arguments);
                if (channelObjects)
                    forward(name, method, args);
                else
                    pending.push([name, method, args]);
            };
        });
        window[name] = stub;
    });
    function forward(name, method, args) {
        var target = channelObjects[name];
        if (target && typeof target[method] === 'function')
            target[method].apply(target, args);
    }
    var tries = 0;
    function connect() {
        if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            // No channel on this page (it was refused one): give up after a while.
            if (++tries < 500)
                setTimeout(connect, 10);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            channelObjects = channel.objects;
            // From now on the names give the channel's objects themselves, with
            // their signals and properties; stubs taken earlier still forward.
            Object.keys(exposed).forEach(function (name) {
                if (channelObjects[name])
                    window[name] = channelObjects[name];
            });
            var queued = pending;
            pending = [];
            queued.forEach(function (p) { forward(p[0], p[1], p[2]); });
        });
    }
    connect();
})(%1);
)JS";

QString channelLibrary()
{
    QFile js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // On failure build still yields the bootstrap, just with nothing in front of it.
    if (!js.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(js.readAll());
}

} // namespace

QStringList PageBridgeScript::methodNames(const QObject *object)
{
    QStringList names;
    if (!object)
        return names;
    const QMetaObject *mo = object->metaObject();
    // Starting behind QObject's own entries keeps inherited slots such as deleteLater out of the
    // stubs.
    for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.access() != QMetaMethod::Public)
            continue;
        // Signals also count as public, so the access test alone would let them through; the page
        // gets them from the channel's object later.
        if (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot)
            continue;
        const QString name = QString::fromLatin1(m.name());
        // Overloads and default arguments give several entries with one name: a slot f(int a = 0)
        // is listed as f(int) and f(). One stub serves them all, since it passes on whatever
        // arguments it got.
        if (!names.contains(name))
            names << name;
    }
    return names;
}

QString PageBridgeScript::build(const QMap<QString, QStringList> &objects)
{
    QJsonObject exposed;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it)
        exposed.insert(it.key(), QJsonArray::fromStringList(it.value()));
    const QString literal = QString::fromUtf8(QJsonDocument(exposed).toJson(QJsonDocument::Compact));
    // Only the bootstrap goes through arg, so percent signs in the library stay untouched. An
    // object CallBridge with a method ping fills the marker with {"CallBridge":["ping"]}.
    return channelLibrary() + QString::fromLatin1(bootstrap).arg(literal);
}
