/*
 * Defines the shared protocol words as QString objects, and a table that pairs the 68 keywords
 * with their names by address. Including the header matters: a const at namespace scope is local
 * to its file unless an extern declaration came before, so without it other files would fail to
 * link. The strings may be built at run time before main, so a global object elsewhere that builds
 * a message during its own start-up may find them not yet constructed.
 */
#include "ProtocolKeywords.h"

// The MqttMsgProtocol constructor puts this word and SOURCE_PC into each envelope it builds; when
// a payload is parsed, the payload's own values replace them.
const QString PLATFORM_WINDOWS = QStringLiteral("windows");
const QString PLATFORM_MAC = QStringLiteral("mac");
const QString PLATFORM_LINUX = QStringLiteral("linux");
const QString PLATFORM_ANDROID = QStringLiteral("android");
const QString PLATFORM_IOS = QStringLiteral("ios");
const QString SOURCE_PC = QStringLiteral("pc");
const QString SOURCE_PAD = QStringLiteral("pad");
const QString SOURCE_WEB = QStringLiteral("web");
const QString SOURCE_SERVICE = QStringLiteral("service");
// The topic prefixes start and end with a slash while the sub-topics have only the closing one, so
// they join without a separator: TOPIC_CMD + SUBTOPIC_LOCK gives /edu/scr/cmd/lock/.
const QString TOPIC_STATUS = QStringLiteral("/edu/scr/status/");
const QString TOPIC_CMD = QStringLiteral("/edu/scr/cmd/");
const QString TOPIC_SCREEN = QStringLiteral("/edu/scr/screen/");
// The generic actions share texts with grouped ones below: "start" is also CLASSROOM_START,
// DISPLAY_START and others, so an incoming action can be told apart only together with its type.
const QString ACTION_START = QStringLiteral("start");
const QString ACTION_END = QStringLiteral("end");
const QString ACTION_SEND = QStringLiteral("send");
const QString ACTION_SUBMIT = QStringLiteral("submit");
const QString ACTION_STOP = QStringLiteral("stop");
const QString ACTION_ALL = QStringLiteral("all");
const QString ACTION_CLASS = QStringLiteral("class");
const QString ACTION_PART = QStringLiteral("part");
const QString TYPE_STATUS = QStringLiteral("status");
const QString STATUS_JOIN = QStringLiteral("join");
const QString STATUS_QUIT = QStringLiteral("quit");
const QString TYPE_CLASSROOM = QStringLiteral("classroom");
const QString CLASSROOM_START = QStringLiteral("start");
const QString CLASSROOM_END = QStringLiteral("end");
const QString TYPE_LOCK = QStringLiteral("lock");
// The same texts as ACTION_ALL and ACTION_PART; "auto" has no ACTION_ twin.
const QString LOCK_ALL = QStringLiteral("all");
const QString LOCK_PART = QStringLiteral("part");
const QString LOCK_AUTO = QStringLiteral("auto");
const QString TYPE_SHUTDOWN = QStringLiteral("shutdown");
const QString TYPE_EVALUATE = QStringLiteral("evaluate");
const QString TYPE_DISPLAY = QStringLiteral("display");
const QString DISPLAY_START = QStringLiteral("start");
const QString DISPLAY_END = QStringLiteral("end");
const QString TYPE_SCREENSHOT = QStringLiteral("screenshot");
const QString TYPE_SHOWHOW = QStringLiteral("showhow");
const QString SHOWHOW_START = QStringLiteral("start");
const QString SHOWHOW_END = QStringLiteral("end");
const QString SHOWHOW_ACK = QStringLiteral("ack");
const QString TYPE_SHARE = QStringLiteral("share");
const QString SHARE_START = QStringLiteral("start");
const QString SHARE_END = QStringLiteral("end");
const QString TYPE_MONITOR = QStringLiteral("monitor");
const QString MONITOR_START = QStringLiteral("start");
const QString MONITOR_END = QStringLiteral("end");
// Compare these three as whole words: "padselect" and "pcselect" both end in "select", so a suffix
// or substring test for TYPE_SELECT would match all three.
const QString TYPE_PADSELECT = QStringLiteral("padselect");
const QString TYPE_PCSELECT = QStringLiteral("pcselect");
const QString TYPE_SELECT = QStringLiteral("select");
const QString SELECT_START = QStringLiteral("start");
const QString SELECT_END = QStringLiteral("end");
const QString SELECT_RESULT = QStringLiteral("result");
const QString TYPE_BARRAGE = QStringLiteral("barrage");
const QString BARRAGE_START = QStringLiteral("start");
const QString BARRAGE_END = QStringLiteral("end");
const QString BARRAGE_SEND = QStringLiteral("send");
// There are two broadcast types but a single SUBTOPIC_BROADCAST, so that word alone does not tell
// which of the two is meant.
const QString TYPE_PCBROADCAST = QStringLiteral("pcbroadcast");
const QString TYPE_PADBROADCAST = QStringLiteral("padbroadcast");
// "groupstudy" begins with "group", so a prefix test for TYPE_GROUP would catch it too.
const QString TYPE_GROUPSTUDY = QStringLiteral("groupstudy");
const QString TYPE_GROUP = QStringLiteral("group");
const QString TYPE_RECORDING = QStringLiteral("recording");
const QString TYPE_PHOTOGRAPH = QStringLiteral("photograph");
const QString TYPE_FILE = QStringLiteral("file");
const QString TYPE_STUDY = QStringLiteral("study");
const QString TYPE_QUESTION = QStringLiteral("question");
const QString TYPE_RAISE = QStringLiteral("raise");
const QString TYPE_RACE = QStringLiteral("race");
const QString TYPE_BANK = QStringLiteral("bank");

// These nine stay out of PROTOCOL_KEYWORDS, so a loop over the table does not see them. The
// closing slash is part of the text: SUBTOPIC_LOCK is "lock/" and does not equal TYPE_LOCK.
const QString SUBTOPIC_CLASSROOM = QStringLiteral("classroom/");
const QString SUBTOPIC_PAD = QStringLiteral("pad/");
const QString SUBTOPIC_LOCK = QStringLiteral("lock/");
const QString SUBTOPIC_BARRAGE = QStringLiteral("barrage/");
const QString SUBTOPIC_BROADCAST = QStringLiteral("broadcast/");
const QString SUBTOPIC_SHOWHOW = QStringLiteral("showhow/");
const QString SUBTOPIC_PHOTOGRAPH = QStringLiteral("photograph/");
const QString SUBTOPIC_FILE = QStringLiteral("file/");
const QString SUBTOPIC_SELECT = QStringLiteral("select/");

// A new keyword needs its extern line, its definition, an entry here at the same position, and the
// new count both here and in the header. A 69th entry without a larger count does not compile, but
// a larger count without an entry does, and leaves a last entry whose name and value are null for
// any loop that reads through them.
const ProtocolKeyword PROTOCOL_KEYWORDS[68] = {
    {"PLATFORM_WINDOWS", &PLATFORM_WINDOWS},
    {"PLATFORM_MAC", &PLATFORM_MAC},
    {"PLATFORM_LINUX", &PLATFORM_LINUX},
    {"PLATFORM_ANDROID", &PLATFORM_ANDROID},
    {"PLATFORM_IOS", &PLATFORM_IOS},
    {"SOURCE_PC", &SOURCE_PC},
    {"SOURCE_PAD", &SOURCE_PAD},
    {"SOURCE_WEB", &SOURCE_WEB},
    {"SOURCE_SERVICE", &SOURCE_SERVICE},
    {"TOPIC_STATUS", &TOPIC_STATUS},
    {"TOPIC_CMD", &TOPIC_CMD},
    {"TOPIC_SCREEN", &TOPIC_SCREEN},
    {"ACTION_START", &ACTION_START},
    {"ACTION_END", &ACTION_END},
    {"ACTION_SEND", &ACTION_SEND},
    {"ACTION_SUBMIT", &ACTION_SUBMIT},
    {"ACTION_STOP", &ACTION_STOP},
    {"ACTION_ALL", &ACTION_ALL},
    {"ACTION_CLASS", &ACTION_CLASS},
    {"ACTION_PART", &ACTION_PART},
    {"TYPE_STATUS", &TYPE_STATUS},
    {"STATUS_JOIN", &STATUS_JOIN},
    {"STATUS_QUIT", &STATUS_QUIT},
    {"TYPE_CLASSROOM", &TYPE_CLASSROOM},
    {"CLASSROOM_START", &CLASSROOM_START},
    {"CLASSROOM_END", &CLASSROOM_END},
    {"TYPE_LOCK", &TYPE_LOCK},
    {"LOCK_ALL", &LOCK_ALL},
    {"LOCK_PART", &LOCK_PART},
    {"LOCK_AUTO", &LOCK_AUTO},
    {"TYPE_SHUTDOWN", &TYPE_SHUTDOWN},
    {"TYPE_EVALUATE", &TYPE_EVALUATE},
    {"TYPE_DISPLAY", &TYPE_DISPLAY},
    {"DISPLAY_START", &DISPLAY_START},
    {"DISPLAY_END", &DISPLAY_END},
    {"TYPE_SCREENSHOT", &TYPE_SCREENSHOT},
    {"TYPE_SHOWHOW", &TYPE_SHOWHOW},
    {"SHOWHOW_START", &SHOWHOW_START},
    {"SHOWHOW_END", &SHOWHOW_END},
    {"SHOWHOW_ACK", &SHOWHOW_ACK},
    {"TYPE_SHARE", &TYPE_SHARE},
    {"SHARE_START", &SHARE_START},
    {"SHARE_END", &SHARE_END},
    {"TYPE_MONITOR", &TYPE_MONITOR},
    {"MONITOR_START", &MONITOR_START},
    {"MONITOR_END", &MONITOR_END},
    {"TYPE_PADSELECT", &TYPE_PADSELECT},
    {"TYPE_PCSELECT", &TYPE_PCSELECT},
    {"TYPE_SELECT", &TYPE_SELECT},
    {"SELECT_START", &SELECT_START},
    {"SELECT_END", &SELECT_END},
    {"SELECT_RESULT", &SELECT_RESULT},
    {"TYPE_BARRAGE", &TYPE_BARRAGE},
    {"BARRAGE_START", &BARRAGE_START},
    {"BARRAGE_END", &BARRAGE_END},
    {"BARRAGE_SEND", &BARRAGE_SEND},
    {"TYPE_PCBROADCAST", &TYPE_PCBROADCAST},
    {"TYPE_PADBROADCAST", &TYPE_PADBROADCAST},
    {"TYPE_GROUPSTUDY", &TYPE_GROUPSTUDY},
    {"TYPE_GROUP", &TYPE_GROUP},
    {"TYPE_RECORDING", &TYPE_RECORDING},
    {"TYPE_PHOTOGRAPH", &TYPE_PHOTOGRAPH},
    {"TYPE_FILE", &TYPE_FILE},
    {"TYPE_STUDY", &TYPE_STUDY},
    {"TYPE_QUESTION", &TYPE_QUESTION},
    {"TYPE_RAISE", &TYPE_RAISE},
    {"TYPE_RACE", &TYPE_RACE},
    {"TYPE_BANK", &TYPE_BANK},
};
