#pragma once

#include <QString>

// Server configuration shared by every module. SERVER_URL, TEST_MODE and
// MQTT_HOST are settings of KvConfig.ini; the ports and base URLs are derived
// from them; the paths are fixed (two user-service paths depend on TEST_MODE).
// The login window loads the settings (loadUrlConfig) when it is built; no
// other module writes these values.

// Settings
extern QString SERVER_URL;   // [Domain] url: scheme and host, no port, no trailing slash
extern bool TEST_MODE;       // [Domain] test: ports are part of the URLs
extern QString MQTT_HOST;    // [Mqtt] url: broker host name
// [Mqtt] maxPayload: received MQTT payloads longer than this many bytes are
// dropped unread (1 MiB when missing or not positive).
extern qint64 MQTT_MAX_PAYLOAD;
extern const qint64 DEFAULT_MQTT_MAX_PAYLOAD;
extern QString SSO_BASE_URL; // [SSO] url: base of the organization's single-sign-on service
extern QString SSO_APP_KEY;  // [SSO] appKey: application key presented to that service

// Built-in defaults, written to KvConfig.ini when its groups are missing.
extern const QString DEFAULT_SERVER_URL;
extern const QString DEFAULT_MQTT_HOST;

// Ports and derived URLs
extern QString PORT_WEB;       // ":8081"; "" when TEST_MODE is false
extern QString PORT_CLASSROOM; // ":9000"; "" when TEST_MODE is false
extern QString GATEWAY_URL;    // SERVER_URL + PORT_WEB + "/gateway"
extern QString RES_DIR_URL;    // GATEWAY_URL + "/resDir"
extern QString CLASSROOM_URL;  // SERVER_URL + PORT_CLASSROOM
extern QString WEB_URL;        // SERVER_URL + PORT_WEB
extern QString SSO_LOGIN_URL;    // SSO_BASE_URL + "/sso-oauth/client/login"
extern QString SSO_VALIDATE_URL; // SSO_BASE_URL + "/sso-oauth/client/validateTgt"

// Classroom REST service: base + CLASSROOM_API + path
extern const QString CLASSROOM_API;
extern const QString PATH_COURSE_CREATE;
extern const QString PATH_COURSE_FINISH;
extern const QString PATH_COURSE_JOIN;
extern const QString PATH_ACTIVITY_NEW;
extern const QString PATH_ACTIVITY_FINISH;
extern const QString PATH_ACTIVITY_ADDSTUDENTS;
extern const QString PATH_ACTIVITY_CENTERIMG;
extern const QString PATH_MANAGER_EVALUATE;
extern const QString PATH_RANDOM_CREATE;
extern const QString PATH_RANDOM_EVALUATE;
extern const QString PATH_IMAGEQUES_EVALUATE;
extern const QString PATH_PC_UPDATE; // appended to CLASSROOM_URL, holds the prefix itself

// Gateway: GATEWAY_URL + path
extern const QString PATH_CLASS_LIST;
extern const QString PATH_CLASS_DETAILS;
extern const QString PATH_FEEDBACK;
extern const QString PATH_LOGIN;
extern const QString PATH_QR_CREATE;
extern const QString PATH_QR_STATUS;
extern QString PATH_DEVICE_CHECK; // changes with TEST_MODE
extern QString PATH_USER_INFO;    // changes with TEST_MODE
extern const QString PATH_PHONE_IN_USE;
extern const QString PATH_ORGAN_LOGIN;

// Web-page routes (%1, %2 filled with QString::arg)
extern const QString ROUTE_GROUP_PREVIEW;
extern const QString ROUTE_GROUP_TASK;
extern const QString ROUTE_GROUP_PERSONAL;
extern const QString ROUTE_GROUPING_LIST;
extern const QString ROUTE_CLASS_LIST;
extern const QString ROUTE_QUES_BUCKET;
extern const QString ROUTE_SELECT_QUES;
extern const QString ROUTE_TK_ANALYSIS;
extern const QString ROUTE_TEACHING_RESOURCES;
extern const QString ROUTE_RESOURCE; // always joined to SERVER_URL without a port

extern const QString PLATFORM_CODE;   // "platformCode" of the login requests
extern const QString FEEDBACK_SOURCE; // "feedbackSource" of the feedback form

// Where KvConfig.ini lives: the program folder; when that folder is not
// writable and holds no KvConfig.ini, the user's configuration folder.
QString kvConfigFilePath();

// Reads [Domain], [Mqtt] and [SSO] from the file (default: kvConfigFilePath()),
// writes missing groups back with the current values, derives the URLs and
// syncs the file.
void loadUrlConfig(const QString &configFile = QString());

// Derives ports, base URLs and the TEST_MODE paths from the settings.
void deriveUrls();

// Puts every setting back to its built-in default and derives again.
void resetUrlConfig();
