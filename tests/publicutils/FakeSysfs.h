/*
 * Builds a throwaway directory shaped like the kernel's network tree, plus interface records to
 * match, so adapter code can run against links the machine does not have. add() writes a link's
 * files and remembers it; interfaces() later turns the remembered links into records in the same
 * order, and functions() joins both into one adapter source. The directory goes away with the
 * object, so a source taken from it must not outlive it.
 */
#pragma once

#include "LinuxNetworkFunctions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A small /sys tree: class/net/<name> links into devices/<bus>/net/<name>
// or devices/virtual/net/<name>, each with the attributes the adapter list
// reads; plus the matching interface list.
class FakeSysfs
{
public:
    struct Link
    {
        QString name;
        bool physical = true;
        QString operstate = QStringLiteral("up");
        int type = 1;
        QString mac = QStringLiteral("02:00:00:00:00:01");
        QString ip;          // empty: no IPv4 address
        bool wireless = false;
        bool adminUp = true;
    };

    FakeSysfs() { QDir(m_dir.path()).mkpath(QStringLiteral("class/net")); }

    void add(const Link &link)
    {
        // Numbers come from the count before this link is stored: a physical eth0 added first sits
        // under 0000:00:3.0 and gets ifindex 1.
        const QString device = link.physical
            ? QStringLiteral("devices/pci0000:00/0000:00:%1.0/net/%2").arg(m_links.size() + 3).arg(link.name)
            : QStringLiteral("devices/virtual/net/%1").arg(link.name);
        QDir root(m_dir.path());
        root.mkpath(device);
        write(device + QStringLiteral("/address"), link.mac);
        write(device + QStringLiteral("/operstate"), link.operstate);
        write(device + QStringLiteral("/type"), QString::number(link.type));
        write(device + QStringLiteral("/ifindex"), QString::number(m_links.size() + 1));
        if (link.wireless)
            root.mkpath(device + QStringLiteral("/wireless"));
        // The target is relative to class/net, hence the two steps up to the tree's root.
        QFile::link(QStringLiteral("../../") + device, m_dir.path() + QStringLiteral("/class/net/") + link.name);
        m_links << link;
    }

    QString root() const { return m_dir.path() + QStringLiteral("/class/net"); }

    QList<LinuxNetworkFunctions::InterfaceEntry> interfaces() const
    {
        QList<LinuxNetworkFunctions::InterfaceEntry> out;
        for (const Link &l : m_links) {
            LinuxNetworkFunctions::InterfaceEntry e;
            e.name = l.name;
            // An Ethernet link that is up gets 0x1 | 0x2 | 0x40 = 0x43; one that is "down" but
            // enabled keeps 0x3.
            e.flags = (l.adminUp ? 0x1u /* IFF_UP */ : 0u) | 0x2u /* IFF_BROADCAST */
                | ((l.operstate == QLatin1String("up") || l.operstate == QLatin1String("unknown")) ? 0x40u /* IFF_RUNNING */ : 0u)
                | (l.type == 772 ? 0x8u /* IFF_LOOPBACK */ : 0u);
            out << e; // the link entry, as getifaddrs gives one per link
            // The second entry reuses e, so it repeats the name and flags.
            if (!l.ip.isEmpty()) {
                e.ip = l.ip;
                e.netmask = QStringLiteral("255.255.255.0");
                e.broadcast = l.ip.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".255");
                out << e;
            }
        }
        return out;
    }

    // An adapter list over this tree.
    LinuxNetworkFunctions functions() const
    {
        // The lambda keeps its own copy: a link added afterwards shows up in the files but not in
        // this list.
        const QList<LinuxNetworkFunctions::InterfaceEntry> list = interfaces();
        return LinuxNetworkFunctions(root(), [list] { return list; });
    }

private:
    void write(const QString &rel, const QString &text)
    {
        QFile f(m_dir.path() + QLatin1Char('/') + rel);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toLatin1() + '\n');
    }

    QTemporaryDir m_dir;
    QList<Link> m_links;
};
