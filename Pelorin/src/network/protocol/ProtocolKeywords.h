#pragma once

#include <QString>
#include <QStringList>

// The words the teacher client shares with the students' tablets in MQTT
// messages. PLATFORM_* are values of "platform", SOURCE_* of "source", TOPIC_*
// the topic prefixes, TYPE_* values of "type"; the rest are values of "action",
// grouped under the type they are named after (ACTION_* serve any type).
// Several names share a text: compare incoming words by text, not by name.

extern const QString PLATFORM_WINDOWS;
extern const QString PLATFORM_MAC;
extern const QString PLATFORM_LINUX;
extern const QString PLATFORM_ANDROID;
extern const QString PLATFORM_IOS;
extern const QString SOURCE_PC;
extern const QString SOURCE_PAD;
extern const QString SOURCE_WEB;
extern const QString SOURCE_SERVICE;
extern const QString TOPIC_STATUS;
extern const QString TOPIC_CMD;
extern const QString TOPIC_SCREEN;
extern const QString ACTION_START;
extern const QString ACTION_END;
extern const QString ACTION_SEND;
extern const QString ACTION_SUBMIT;
extern const QString ACTION_STOP;
extern const QString ACTION_ALL;
extern const QString ACTION_CLASS;
extern const QString ACTION_PART;
extern const QString TYPE_STATUS;
extern const QString STATUS_JOIN;
extern const QString STATUS_QUIT;
extern const QString TYPE_CLASSROOM;
extern const QString CLASSROOM_START;
extern const QString CLASSROOM_END;
extern const QString TYPE_LOCK;
extern const QString LOCK_ALL;
extern const QString LOCK_PART;
extern const QString LOCK_AUTO;
extern const QString TYPE_SHUTDOWN;
extern const QString TYPE_EVALUATE;
extern const QString TYPE_DISPLAY;
extern const QString DISPLAY_START;
extern const QString DISPLAY_END;
extern const QString TYPE_SCREENSHOT;
extern const QString TYPE_SHOWHOW;
extern const QString SHOWHOW_START;
extern const QString SHOWHOW_END;
extern const QString SHOWHOW_ACK;
extern const QString TYPE_SHARE;
extern const QString SHARE_START;
extern const QString SHARE_END;
extern const QString TYPE_MONITOR;
extern const QString MONITOR_START;
extern const QString MONITOR_END;
extern const QString TYPE_PADSELECT;
extern const QString TYPE_PCSELECT;
extern const QString TYPE_SELECT;
extern const QString SELECT_START;
extern const QString SELECT_END;
extern const QString SELECT_RESULT;
extern const QString TYPE_BARRAGE;
extern const QString BARRAGE_START;
extern const QString BARRAGE_END;
extern const QString BARRAGE_SEND;
extern const QString TYPE_PCBROADCAST;
extern const QString TYPE_PADBROADCAST;
extern const QString TYPE_GROUPSTUDY;
extern const QString TYPE_GROUP;
extern const QString TYPE_RECORDING;
extern const QString TYPE_PHOTOGRAPH;
extern const QString TYPE_FILE;
extern const QString TYPE_STUDY;
extern const QString TYPE_QUESTION;
extern const QString TYPE_RAISE;
extern const QString TYPE_RACE;
extern const QString TYPE_BANK;

// The 68 keywords above in declaration order (name, value), for checks and tools.
struct ProtocolKeyword {
    const char *name;
    const QString *value;
};
extern const ProtocolKeyword PROTOCOL_KEYWORDS[68];

// Sub-topic words that sit between a topic prefix and the address.
extern const QString SUBTOPIC_CLASSROOM;
extern const QString SUBTOPIC_PAD;
extern const QString SUBTOPIC_LOCK;
extern const QString SUBTOPIC_BARRAGE;
extern const QString SUBTOPIC_BROADCAST;
extern const QString SUBTOPIC_SHOWHOW;
extern const QString SUBTOPIC_PHOTOGRAPH;
extern const QString SUBTOPIC_FILE;
extern const QString SUBTOPIC_SELECT;

