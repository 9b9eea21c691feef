/*
 * Holds the server addresses, ports, paths and page routes as globals and fills the changeable
 * ones from an ini file. loadUrlConfig reads the base values, adds missing groups to the file and
 * then calls deriveUrls, which builds the full URLs; resetUrlConfig restores the built-in defaults
 * and derives again. The derived strings are snapshots: after SERVER_URL, TEST_MODE or
 * SSO_BASE_URL is changed directly, deriveUrls must run again.
 */
#include "UrlConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

// Deployment values: no real server is built in; a deployment sets them in
// KvConfig.ini.
const QString DEFAULT_SERVER_URL = QStringLiteral("http://localhost");
const QString DEFAULT_MQTT_HOST = QStringLiteral("localhost");

namespace {
// The colon is part of the value, so an empty string leaves the port out altogether.
const QString kPortWeb = QStringLiteral(":8081");
const QString kPortClassroom = QStringLiteral(":9000");
const QString kDeviceCheckTest = QStringLiteral("/user/edu/check/deviceType/login");
const QString kDeviceCheck = QStringLiteral("/user/edu/hero/check/deviceType/login");
const QString kUserInfoTest = QStringLiteral("/user/edu/query/userById");
const QString kUserInfo = QStringLiteral("/user/edu/cloud/get/personal/info");

// The paths added later begin with a slash, so a base must not end in one: "host//" becomes
// "host", and an empty text stays empty.
QString withoutTrailingSlash(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}
} // namespace

QString SERVER_URL = DEFAULT_SERVER_URL;
bool TEST_MODE = true;
QString MQTT_HOST = DEFAULT_MQTT_HOST;
const qint64 DEFAULT_MQTT_MAX_PAYLOAD = 1024 * 1024;
qint64 MQTT_MAX_PAYLOAD = DEFAULT_MQTT_MAX_PAYLOAD;
QString SSO_BASE_URL;
QString SSO_APP_KEY;

QString PORT_WEB = kPortWeb;
QString PORT_CLASSROOM = kPortClassroom;
// Initialisers run from top to bottom within a file, so the defaults and ports must stay above
// this block, and GATEWAY_URL above RES_DIR_URL. The values equal those deriveUrls gives for the
// defaults, here localhost:8081/gateway after the scheme.
QString GATEWAY_URL = DEFAULT_SERVER_URL + kPortWeb + QStringLiteral("/gateway");
QString RES_DIR_URL = GATEWAY_URL + QStringLiteral("/resDir");
QString CLASSROOM_URL = DEFAULT_SERVER_URL + kPortClassroom;
QString WEB_URL = DEFAULT_SERVER_URL + kPortWeb;
QString SSO_LOGIN_URL = QStringLiteral("/sso-oauth/client/login");
QString SSO_VALIDATE_URL = QStringLiteral("/sso-oauth/client/validateTgt");

const QString CLASSROOM_API = QStringLiteral("/classroom/v1");
const QString PATH_COURSE_CREATE = QStringLiteral("/course/create");
const QString PATH_COURSE_FINISH = QStringLiteral("/course/finish");
const QString PATH_COURSE_JOIN = QStringLiteral("/course/join");
const QString PATH_ACTIVITY_NEW = QStringLiteral("/activity/newacty");
const QString PATH_ACTIVITY_FINISH = QStringLiteral("/activity/finish");
const QString PATH_ACTIVITY_ADDSTUDENTS = QStringLiteral("/activity/addstudents");
const QString PATH_ACTIVITY_CENTERIMG = QStringLiteral("/activity/centerimg");
const QString PATH_MANAGER_EVALUATE = QStringLiteral("/manager/evaluate");
const QString PATH_RANDOM_CREATE = QStringLiteral("/randomselect/create");
const QString PATH_RANDOM_EVALUATE = QStringLiteral("/randomselect/evaluate");
const QString PATH_IMAGEQUES_EVALUATE = QStringLiteral("/imageques/evaluate");
// Already contains the CLASSROOM_API prefix, unlike the paths above, so putting that in front
// would double it.
const QString PATH_PC_UPDATE = QStringLiteral("/classroom/v1/update/getpcupdate");

const QString PATH_CLASS_LIST = QStringLiteral("/basic/edu/cloud/queryAllByLimit");
const QString PATH_CLASS_DETAILS = QStringLiteral("/basic/edu/cloud/query/class/details");
const QString PATH_FEEDBACK = QStringLiteral("/basic/feedbackManage/addFeedback");
const QString PATH_LOGIN = QStringLiteral("/user/user/login");
const QString PATH_QR_CREATE = QStringLiteral("/user/user/hero/createQrCodeId");
const QString PATH_QR_STATUS = QStringLiteral("/user/user/hero/qrCode/loginStatus");
// Not const like its neighbours, since deriveUrls switches it and PATH_USER_INFO with TEST_MODE.
QString PATH_DEVICE_CHECK = kDeviceCheckTest;
QString PATH_USER_INFO = kUserInfoTest;
const QString PATH_PHONE_IN_USE = QStringLiteral("/user/user/hero/phone/isUse");
const QString PATH_ORGAN_LOGIN = QStringLiteral("/user/edu/cloud/organ/login");

const QString ROUTE_GROUP_PREVIEW = QStringLiteral("/educloud/#/group/preview?key=%1");
const QString ROUTE_GROUP_TASK = QStringLiteral("/educloud/#/group/task?key=%1");
const QString ROUTE_GROUP_PERSONAL = QStringLiteral("/educloud/#/group/personal?key=%1");
// Takes two values, the class id as %1 and the key as %2; the other routes with a key take it as
// %1.
const QString ROUTE_GROUPING_LIST = QStringLiteral("/educloud/#/group/groupingList?classId=%1&key=%2");
const QString ROUTE_CLASS_LIST = QStringLiteral("/educloud/#/group/theclasslist?key=%1");
const QString ROUTE_QUES_BUCKET = QStringLiteral("/classroom-pad-front/#/pc/quesbucket");
const QString ROUTE_SELECT_QUES = QStringLiteral("/classroom-pad-front/#/pc/selectques");
const QString ROUTE_TK_ANALYSIS = QStringLiteral("/classroom-pad-front/#/pc/tkanalysis");
const QString ROUTE_TEACHING_RESOURCES = QStringLiteral("/nested/#/teachingResources");
const QString ROUTE_RESOURCE = QStringLiteral("/classroom-pad-front/#/pc/resource");

const QString PLATFORM_CODE = QStringLiteral("12");
const QString FEEDBACK_SOURCE = QStringLiteral("12");

QString kvConfigFilePath()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString beside = appDir + QStringLiteral("/KvConfig.ini");
    // An existing file beside the program wins even when it is read-only; whether the folder is
    // writable counts only when there is none yet.
    if (QFileInfo::exists(beside) || QFileInfo(appDir).isWritable())
        return beside;
    // Qt builds this location from the organization and application names, so they must be set
    // before the first load.
    const QString userDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(userDir);
    return userDir + QStringLiteral("/KvConfig.ini");
}

void deriveUrls()
{
    // The ports and paths are set from TEST_MODE both ways, so reading a file
    // again after test mode was switched back on restores them.
    PORT_WEB = TEST_MODE ? kPortWeb : QString();
    PORT_CLASSROOM = TEST_MODE ? kPortClassroom : QString();
    // The ports must be set before this line, and GATEWAY_URL before RES_DIR_URL. For a server
    // "host" the result is host:8081/gateway in test mode and host/gateway otherwise.
    GATEWAY_URL = SERVER_URL + PORT_WEB + QStringLiteral("/gateway");
    RES_DIR_URL = GATEWAY_URL + QStringLiteral("/resDir");
    CLASSROOM_URL = SERVER_URL + PORT_CLASSROOM;
    WEB_URL = SERVER_URL + PORT_WEB;
    PATH_DEVICE_CHECK = TEST_MODE ? kDeviceCheckTest : kDeviceCheck;
    PATH_USER_INFO = TEST_MODE ? kUserInfoTest : kUserInfo;
    SSO_LOGIN_URL = SSO_BASE_URL + QStringLiteral("/sso-oauth/client/login");
    SSO_VALIDATE_URL = SSO_BASE_URL + QStringLiteral("/sso-oauth/client/validateTgt");
}

void loadUrlConfig(const QString &configFile)
{
    QSettings settings(configFile.isEmpty() ? kvConfigFilePath() : configFile, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    // Taken before anything is written and outside any group, because childGroups lists relative
    // to the open group; it decides below whether a group is read or created.
    const QStringList groups = settings.childGroups();

    settings.beginGroup(QStringLiteral("Domain"));
    if (groups.contains(QStringLiteral("Domain"))) {
        // A key missing from an existing group keeps the current value, which on a second load may
        // come from the earlier file and not from the built-in default.
        SERVER_URL = withoutTrailingSlash(settings.value(QStringLiteral("url"), SERVER_URL).toString());
        TEST_MODE = settings.value(QStringLiteral("test"), TEST_MODE).toBool();
    } else {
        settings.setValue(QStringLiteral("url"), SERVER_URL);
        settings.setValue(QStringLiteral("test"), TEST_MODE);
    }
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Mqtt"));
    // A group that holds only maxPayload counts as present, so url is then not added to the file.
    if (groups.contains(QStringLiteral("Mqtt")))
        MQTT_HOST = settings.value(QStringLiteral("url"), MQTT_HOST).toString();
    else
        settings.setValue(QStringLiteral("url"), MQTT_HOST);
    // Not written back: the bound is there for those who need another one.
    bool ok = false;
    const qint64 maxPayload = settings.value(QStringLiteral("maxPayload")).toLongLong(&ok);
    // A missing key or a text such as "abc" gives ok = false, and 0 or -5 fails the second test;
    // these fall back to 1048576, not to the value loaded before.
    MQTT_MAX_PAYLOAD = ok && maxPayload > 0 ? maxPayload : DEFAULT_MQTT_MAX_PAYLOAD;
    settings.endGroup();

    // The organization login's service and key are deployment settings too.
    settings.beginGroup(QStringLiteral("SSO"));
    if (groups.contains(QStringLiteral("SSO"))) {
        SSO_BASE_URL = withoutTrailingSlash(settings.value(QStringLiteral("url"), SSO_BASE_URL).toString());
        SSO_APP_KEY = settings.value(QStringLiteral("appKey"), SSO_APP_KEY).toString();
    } else {
        settings.setValue(QStringLiteral("url"), SSO_BASE_URL);
        settings.setValue(QStringLiteral("appKey"), SSO_APP_KEY);
    }
    settings.endGroup();

    deriveUrls();
    // Writes added groups out now instead of waiting until settings is destroyed.
    settings.sync();
}

void resetUrlConfig()
{
    // Changes only the globals; the ini file keeps its contents, and the next loadUrlConfig
    // applies them again.
    SERVER_URL = DEFAULT_SERVER_URL;
    TEST_MODE = true;
    MQTT_HOST = DEFAULT_MQTT_HOST;
    MQTT_MAX_PAYLOAD = DEFAULT_MQTT_MAX_PAYLOAD;
    SSO_BASE_URL.clear();
    SSO_APP_KEY.clear();
    deriveUrls();
}
