#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <deque>
#include <mutex>

// What the network thread hands over to the client's own thread: connection
// events and received messages, in order of arrival. Connection events are
// always taken. Messages are bounded in bytes; once the inbox holds more than
// a set number of them, a message with a coalescing key replaces the queued
// one with the same key (the newest state wins) instead of queuing behind it.
// What is replaced or refused is counted and logged at most once a second.
class MqttInbox
{
public:
    struct Item {
        enum Kind { ConnAck, Lost, Message, Published, Subscribed, Unsubscribed, Ping } kind = Message;
        int code = 0;
        QString topic;
        QByteArray payload;
        QVariant decoded;  // what the inspector made of the payload, if any
        QByteArray key;    // coalescing key; empty: never replaced
        quint64 seq = 0;
    };

    // coalesceAbove: queued messages from which on keyed messages replace
    // their predecessor; maxBytes: payload bytes the inbox holds at most.
    void setLimits(int coalesceAbove, qint64 maxBytes);
    int coalesceAbove() const;
    qint64 maxBytes() const;

    // Queues an item. True when the reader has to be woken: nothing was
    // waiting for it since its last take().
    bool push(Item item);
    // Everything queued, oldest first; the next push wakes the reader again.
    std::deque<Item> take();
    // Forgets queued connection events (the connection they belong to ended).
    void dropConnectionEvents();
    void clear();

    // Logs replaced and refused messages when there are some and the last
    // such line is at least a second old (or when forced).
    void reportDrops(bool force = false);

    int messageCount() const;

private:
    mutable std::mutex m_mutex; // std: seen by the thread sanitizer, unlike Qt's
    std::deque<Item> m_items;
    QHash<QByteArray, quint64> m_lastOfKey; // key -> seq of the queued message
    quint64 m_nextSeq = 1;
    int m_messages = 0;
    qint64 m_bytes = 0;
    bool m_wakePending = false;
    int m_coalesceAbove = 10000;
    qint64 m_maxBytes = 256LL * 1024 * 1024;
    qint64 m_replaced = 0;
    qint64 m_refused = 0;
    qint64 m_refusedBytes = 0;
    qint64 m_lastReportMs = 0;
};
