/*
 * Reads the kernel's UDP socket tables and answers which users own the sockets on a local address
 * and port. onPort goes through the files line by line, lets parseAddress decode the address
 * column and keeps the rows on the wanted port. ownersOf narrows these to matching or wildcard
 * addresses and reduces them to distinct user ids. Nothing is cached, so each call reads the
 * tables afresh.
 */
#include "UdpSocketTable.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace UdpSocketTable {

namespace {

// "0100007F:7DC7" (IPv4, bytes as the kernel holds them) or the 32-digit
// IPv6 form, both in host order words.
bool parseAddress(const QByteArray &text, QHostAddress *address, quint16 *port)
{
    const int colon = text.indexOf(':');
    if (colon < 0)
        return false;
    bool ok = false;
    *port = quint16(text.mid(colon + 1).toUInt(&ok, 16));
    if (!ok)
        return false;
    const QByteArray hex = text.left(colon);
    if (hex.size() == 8) {
        // On a little-endian machine "0100007F" is read as 0x0100007F, and the byte swap gives
        // 0x7F000001, which is 127.0.0.1.
        const quint32 raw = hex.toUInt(&ok, 16);
        if (!ok)
            return false;
        // The kernel prints the address's bytes as one native word.
        *address = QHostAddress(qFromBigEndian(raw));
        return true;
    }
    if (hex.size() == 32) {
        Q_IPV6ADDR v6;
        for (int word = 0; word < 4; ++word) {
            const quint32 raw = hex.mid(word * 8, 8).toUInt(&ok, 16);
            if (!ok)
                return false;
            // The word was printed from native memory, so copying it back unswapped restores the
            // address bytes in network order.
            std::memcpy(&v6[word * 4], &raw, 4);
        }
        *address = QHostAddress(v6);
        return true;
    }
    return false;
}

bool isWildcard(const QHostAddress &a)
{
    return a == QHostAddress(QHostAddress::AnyIPv4) || a == QHostAddress(QHostAddress::AnyIPv6);
}

bool sameAddress(const QHostAddress &a, const QHostAddress &b)
{
    bool okA = false, okB = false;
    const quint32 v4a = a.toIPv4Address(&okA);
    const quint32 v4b = b.toIPv4Address(&okB);
    if (okA && okB)
        return v4a == v4b; // an IPv4-mapped IPv6 address is its IPv4 one
    return a == b;
}

} // namespace

QList<Entry> onPort(quint16 port, const QStringList &tables)
{
    const QStringList files = tables.isEmpty()
        ? QStringList{QStringLiteral("/proc/net/udp"), QStringLiteral("/proc/net/udp6")} : tables;
    QList<Entry> out;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            // Also drops the empty piece after the last newline; field 7, the uid, has to exist
            // below.
            if (fields.size() < 8)
                continue;
            Entry e;
            bool ok = false;
            if (!parseAddress(fields.at(1), &e.address, &e.port) || e.port != port)
                continue;
            e.uid = uid_t(fields.at(7).toUInt(&ok));
            if (ok)
                out << e;
        }
    }
    return out;
}

QList<uid_t> ownersOf(const QHostAddress &address, quint16 port, const QStringList &tables)
{
    QList<uid_t> owners;
    for (const Entry &e : onPort(port, tables)) {
        // A wildcard socket can also receive what is sent to a specific address, so its owner
        // counts too.
        if ((isWildcard(e.address) || sameAddress(e.address, address)) && !owners.contains(e.uid))
            owners << e.uid;
    }
    return owners;
}

} // namespace UdpSocketTable
