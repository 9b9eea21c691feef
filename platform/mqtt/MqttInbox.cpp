/*
 * Queues connection events and messages under one mutex and hands the whole queue to the reader in
 * one swap. push() keeps running totals of messages and payload bytes, plus an index from key to
 * sequence number that finds the queued message to overwrite. take() and clear() reset these
 * together with the queue. Drop counters build up separately until reportDrops() collects them.
 */
#include "MqttInbox.h"

#include <QDateTime>
#include <QtDebug>

void MqttInbox::setLimits(int coalesceAbove, qint64 maxBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Negative limits become 0. A zero coalesceAbove lets a keyed message replace its queued
    // predecessor at any fill level.
    m_coalesceAbove = qMax(0, coalesceAbove);
    m_maxBytes = qMax<qint64>(0, maxBytes);
}

int MqttInbox::coalesceAbove() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_coalesceAbove;
}

qint64 MqttInbox::maxBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxBytes;
}

bool MqttInbox::push(Item item)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (item.kind == Item::Message) {
        if (m_messages >= m_coalesceAbove && !item.key.isEmpty()) {
            const auto last = m_lastOfKey.constFind(item.key);
            // The comparison with the front's number keeps the unsigned subtraction below from
            // wrapping. With front.seq 41 and a stored 44, the index is 3.
            if (last != m_lastOfKey.constEnd() && !m_items.empty() && last.value() >= m_items.front().seq) {
                Item &queued = m_items[size_t(last.value() - m_items.front().seq)];
                if (queued.seq == last.value() && queued.key == item.key) {
                    // Adjust by the size difference before the payload is moved away. The queued
                    // item keeps its seq and its place in the order.
                    m_bytes += item.payload.size() - queued.payload.size();
                    queued.topic = std::move(item.topic);
                    queued.payload = std::move(item.payload);
                    queued.decoded = std::move(item.decoded);
                    ++m_replaced;
                    return false; // the reader is already due for the queued one
                }
            }
        }
        // A message that exactly fills the limit is still taken: 90 bytes held plus 10 new ones
        // pass a limit of 100.
        if (m_bytes + item.payload.size() > m_maxBytes) {
            ++m_refused;
            m_refusedBytes += item.payload.size();
            return false;
        }
        m_bytes += item.payload.size();
        ++m_messages;
    }
    // Sequence numbers run without gaps, so an item's index is seq - front.seq.
    item.seq = m_nextSeq++;
    if (item.kind == Item::Message && !item.key.isEmpty())
        m_lastOfKey.insert(item.key, item.seq);
    m_items.push_back(std::move(item));
    // Only the first push after a take() returns true, so a burst costs one wake.
    const bool wake = !m_wakePending;
    m_wakePending = true;
    return wake;
}

std::deque<MqttInbox::Item> MqttInbox::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::deque<Item> items;
    items.swap(m_items);
    m_lastOfKey.clear();
    m_messages = 0;
    m_bytes = 0;
    m_wakePending = false;
    return items;
}

void MqttInbox::dropConnectionEvents()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::deque<Item> kept;
    // Only non-messages are left out, so m_messages and m_bytes stay correct without a recount.
    for (Item &item : m_items) {
        if (item.kind == Item::Message)
            kept.push_back(std::move(item));
    }
    // Renumber so that indices follow from sequence numbers again.
    m_lastOfKey.clear();
    for (Item &item : kept) {
        item.seq = m_nextSeq++;
        if (!item.key.isEmpty())
            m_lastOfKey.insert(item.key, item.seq);
    }
    m_items.swap(kept);
}

void MqttInbox::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.clear();
    m_lastOfKey.clear();
    m_messages = 0;
    m_bytes = 0;
}

void MqttInbox::reportDrops(bool force)
{
    qint64 replaced = 0, refused = 0, refusedBytes = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_replaced == 0 && m_refused == 0)
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (!force && now - m_lastReportMs < 1000)
            return;
        m_lastReportMs = now;
        // Swapping with zeros takes and resets the counters in one step; the logging then runs
        // without the lock and doesn't hold up push().
        std::swap(replaced, m_replaced);
        std::swap(refused, m_refused);
        std::swap(refusedBytes, m_refusedBytes);
    }
    if (replaced)
        qWarning().noquote() << QStringLiteral("mqtt: inbox full, %1 older status messages replaced by newer ones")
                                    .arg(replaced);
    if (refused)
        qWarning().noquote() << QStringLiteral("mqtt: inbox full, %1 messages (%2 bytes) dropped")
                                    .arg(refused).arg(refusedBytes);
}

int MqttInbox::messageCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}
