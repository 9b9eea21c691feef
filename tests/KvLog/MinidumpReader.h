/*
 * Parses a dump held in memory, in two stages. The constructor checks the header and records where
 * each stream lies, and the accessors then look up a stream by its type number and decode entries
 * at fixed offsets on every call. Check isValid() first, and hasStream() for an optional stream:
 * an absent one has location 0 and size 0, so field offsets would count from the start of the
 * data.
 */
#pragma once

// Reads back the parts of a minidump that the tests check, independently of
// the writer: little-endian fields at the offsets of the file format.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QtEndian>

class MinidumpReader
{
public:
    struct Module
    {
        quint64 base = 0;
        quint32 size = 0;
        QString name;
        // Stays empty when the module's record is missing or has another tag.
        QByteArray buildId;
    };
    struct Thread
    {
        quint32 id = 0;
        quint64 stackStart = 0;
        quint32 stackSize = 0;
        // Offset of the stack bytes within the dump, whereas stackStart is their address in the
        // dumped process.
        quint32 stackRva = 0;
        quint32 contextSize = 0;
        quint64 rip = 0;
        quint64 rsp = 0;
    };

    explicit MinidumpReader(const QByteArray &data)
        : m_data(data)
    {
        // Only the low 16 bits of the second word are compared, so its upper half may hold
        // anything.
        if (data.size() < 32 || u32(0) != 0x504d444d || (u32(4) & 0xffff) != 0xa793)
            return;
        const quint32 count = u32(8);
        const quint32 dir = u32(12);
        // Widened to 64 bits so that large values cannot wrap around and pass. With dir 32 and
        // count 3, the directory needs 32 + 36 = 68 bytes.
        if (quint64(dir) + quint64(count) * 12 > quint64(data.size()))
            return;
        for (quint32 i = 0; i < count; ++i) {
            const quint32 type = u32(dir + i * 12);
            const quint32 size = u32(dir + i * 12 + 4);
            const quint32 rva = u32(dir + i * 12 + 8);
            // One stream reaching past the data makes the whole dump invalid, although streams
            // recorded before it stay in the map.
            if (quint64(rva) + size > quint64(data.size()))
                return;
            // If a type occurs twice, the later entry replaces the earlier one.
            m_streams.insert(type, {rva, size});
        }
        m_valid = true;
    }

    bool isValid() const { return m_valid; }
    bool hasStream(quint32 type) const { return m_streams.contains(type); }
    QByteArray stream(quint32 type) const
    {
        const auto loc = m_streams.value(type);
        return m_data.mid(int(loc.first), int(loc.second));
    }

    quint16 processorArchitecture() const { return u16(m_streams.value(7).first); }
    quint32 platformId() const { return u32(m_streams.value(7).first + 20); }

    quint32 exceptionThreadId() const { return u32(m_streams.value(6).first); }
    quint32 exceptionCode() const { return u32(m_streams.value(6).first + 8); }
    // The exception record starts 8 bytes into the stream, and the address lies 16 bytes into that
    // record.
    quint64 exceptionAddress() const { return u64(m_streams.value(6).first + 8 + 16); }

    QList<Thread> threads() const
    {
        QList<Thread> out;
        const quint32 at = m_streams.value(3).first;
        const quint32 count = u32(at);
        for (quint32 i = 0; i < count; ++i) {
            // Entries of 48 bytes follow the 4-byte count, so thread 2 starts at at + 100.
            const quint32 t = at + 4 + i * 48;
            Thread th;
            th.id = u32(t);
            th.stackStart = u64(t + 24);
            th.stackSize = u32(t + 32);
            th.stackRva = u32(t + 36);
            th.contextSize = u32(t + 40);
            // The registers are not in the thread entry but in a separate context block. The two
            // offsets below fit the x86-64 layout only.
            const quint32 ctx = u32(t + 44);
            th.rsp = u64(ctx + 0x98);
            th.rip = u64(ctx + 0xf8);
            out.append(th);
        }
        return out;
    }

    QList<Module> modules() const
    {
        QList<Module> out;
        const quint32 at = m_streams.value(4).first;
        const quint32 count = u32(at);
        for (quint32 i = 0; i < count; ++i) {
            // Entries are 108 bytes here, so module 1 starts at at + 112.
            const quint32 m = at + 4 + i * 108;
            Module mod;
            mod.base = u64(m);
            mod.size = u32(m + 8);
            const quint32 nameRva = u32(m + 20);
            // The name is stored elsewhere, preceded by its length in bytes, not characters: 8
            // bytes make 4 UTF-16 units.
            const quint32 bytes = u32(nameRva);
            mod.name = QString::fromUtf16(reinterpret_cast<const char16_t *>(m_data.constData() + nameRva + 4),
                                          int(bytes / 2));
            const quint32 cvSize = u32(m + 76);
            const quint32 cvRva = u32(m + 80);
            // The tag takes the first 4 bytes and the id is the rest, so a record of 24 bytes
            // gives a 20-byte id.
            if (cvSize > 4 && u32(cvRva) == 0x4270454c)
                mod.buildId = m_data.mid(int(cvRva + 4), int(cvSize - 4));
            out.append(mod);
        }
        return out;
    }

    QByteArray stack(const Thread &thread) const
    {
        return m_data.mid(int(thread.stackRva), int(thread.stackSize));
    }

    // Whether the memory list holds the given address range.
    bool memoryListCovers(quint64 address, quint64 size) const
    {
        const quint32 at = m_streams.value(5).first;
        const quint32 count = u32(at);
        for (quint32 i = 0; i < count; ++i) {
            const quint32 d = at + 4 + i * 16;
            const quint64 start = u64(d);
            const quint32 len = u32(d + 8);
            // The range must fit inside a single block; two adjacent blocks that cover it together
            // do not count. For a block at 0x1000 of length 0x100, address 0x10f0 with size 0x10
            // just fits.
            if (address >= start && address + size <= start + len)
                return true;
        }
        return false;
    }

private:
    quint16 u16(quint32 at) const { return at + 2 <= quint32(m_data.size()) ? qFromLittleEndian<quint16>(m_data.constData() + at) : 0; }
    // A list count lying past the end of the data reads as 0, which gives an empty list. Offsets
    // need not be aligned, since qFromLittleEndian accepts unaligned pointers.
    quint32 u32(quint32 at) const { return at + 4 <= quint32(m_data.size()) ? qFromLittleEndian<quint32>(m_data.constData() + at) : 0; }
    quint64 u64(quint32 at) const { return at + 8 <= quint32(m_data.size()) ? qFromLittleEndian<quint64>(m_data.constData() + at) : 0; }

    QByteArray m_data;
    // Stream type to its offset and size in m_data, in that order.
    QMap<quint32, QPair<quint32, quint32>> m_streams;
    bool m_valid = false;
};
