/*
 * Plays the cloud side of login and class data for one demo account. Password, QR code and
 * organization sign-on are separate chains that all end in loginAnswer, which issues a new token;
 * the protected routes then compare the access_token header with it through authorised. There is
 * one current token, so a new login ends the previous one. Accounts and classes come from
 * SimRoster, while the password, token and open QR codes live in this object and start afresh with
 * it.
 */
#include "GatewaySim.h"

#include "GroupRoutes.h"
#include "SimEvents.h"
#include "SimRoster.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {
const QString kGateway = QStringLiteral("/gateway");
// The sign-on page hands out this ticket, validateTgt exchanges it for the open id below, and
// organ/login accepts that id in place of a password.
const QString kTgt = QStringLiteral("TGT-demo");
const QString kOpenId = QStringLiteral("open-demo");

// The sign-on page: one button that reports a login to the bridge object the
// program exposes under "oauthCall".
const char kSignOnPage[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>统一身份认证</title>
<style>body{font-family:sans-serif;text-align:center;padding-top:120px;background:#f6f6f6}
button{font-size:20px;padding:14px 48px;color:#fff;background:#DE6F6F;border:none;border-radius:6px}</style>
</head><body><h2>统一身份认证（演示）</h2><p>演示账号：%1</p>
<button id="login" onclick="oauthCall.loginSuccess('%1', '%2')">登录</button>
</body></html>)html";
} // namespace

GatewaySim::GatewaySim(QObject *parent)
    : QObject(parent)
    , m_uploads(m_http, QStringLiteral("gateway"))
    , m_password(SimRoster::defaultPassword())
{
    // The rig keeps every request; a simulator that runs for hours must not.
    connect(&m_http, &FakeHttpServer::requestReceived, this, [this](const FakeHttpServer::Request &req) {
        SimEvents::say(QStringLiteral("gateway %1 %2").arg(QString::fromLatin1(req.method), req.path));
        // Queued, so that the log is cleared from the event loop after the current request has
        // been dealt with.
        QMetaObject::invokeMethod(&m_http, &FakeHttpServer::clearLog, Qt::QueuedConnection);
    });
    addRoutes();
    // The check is passed as a function because no token exists yet at this point; it looks at the
    // token anew for each request.
    m_uploads.addGatewayRoute([this](const Request &req) { return authorised(req); });
    GroupRoutes::addFixedGroups(m_http, [this](const Request &req) { return authorised(req); });
}

bool GatewaySim::listen(const QString &address, quint16 port)
{
    return m_http.listen(address, port);
}

QJsonObject GatewaySim::body(const Request &req)
{
    // A body that is no JSON object gives an empty object, and every field then reads as an empty
    // string, so handlers need no separate parse check.
    return QJsonDocument::fromJson(req.body).object();
}

FakeHttpServer::Reply GatewaySim::answer(int code, const QJsonValue &data, const QString &msg)
{
    QJsonObject root{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}, {QStringLiteral("message"), msg}};
    // Callers pass a null value to leave data out. An empty string or empty object is not null and
    // is sent.
    if (!data.isUndefined() && !data.isNull())
        root.insert(QStringLiteral("data"), data);
    return Reply::json(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

bool GatewaySim::authorised(const Request &req) const
{
    // Before the first login the token is empty; without the first test a request with an empty
    // header would match it.
    return !m_token.isEmpty() && req.header("access_token") == m_token.toLatin1();
}

void GatewaySim::gateway(const QByteArray &method, const QString &path, const FakeHttpServer::Handler &handler)
{
    m_http.route(method, kGateway + path, handler);
}

FakeHttpServer::Reply GatewaySim::loginAnswer(const QString &how)
{
    // Overwriting the token is what ends the earlier session: after a second login sim-token-2 is
    // accepted and sim-token-1 gets 403.
    m_token = QStringLiteral("sim-token-%1").arg(++m_tokens);
    SimEvents::seen(QStringLiteral("login"), how);
    return answer(200, QJsonObject{{QStringLiteral("app_token"), m_token},
                                   {QStringLiteral("user"), SimRoster::teacherUser()}});
}

FakeHttpServer::Reply GatewaySim::userInfo(const Request &req)
{
    if (!authorised(req))
        return answer(403, QJsonValue(), QStringLiteral("token invalid"));
    SimEvents::seen(QStringLiteral("user-info"));
    return answer(200, SimRoster::teacherInfo());
}

void GatewaySim::addRoutes()
{
    // The lambdas copy the phone number, since they run long after this method has returned.
    const QString phone = SimRoster::demoPhone();

    gateway("POST", QStringLiteral("/user/user/hero/phone/isUse"), [phone](const Request &req) {
        // The result is the string "1" or "0" in data, not a number or a boolean; the code is 200
        // both times.
        return answer(200, body(req).value(QStringLiteral("username")).toString() == phone
                               ? QStringLiteral("1") : QStringLiteral("0"));
    });
    const auto deviceCheck = [](const Request &) { return answer(200, QStringLiteral("ok")); };
    gateway("POST", QStringLiteral("/user/edu/check/deviceType/login"), deviceCheck);
    gateway("POST", QStringLiteral("/user/edu/hero/check/deviceType/login"), deviceCheck);

    gateway("POST", QStringLiteral("/user/user/login"), [this, phone](const Request &req) {
        const QJsonObject in = body(req);
        // The account is tested before the password, so an unknown user gets 2008 and a wrong
        // password 500. m_password is read at each login, which makes a reset count at once.
        if (in.value(QStringLiteral("username")).toString() != phone)
            return answer(2008, QJsonValue(), QStringLiteral("账号不存在或已删除"));
        if (in.value(QStringLiteral("password")).toString() != m_password) {
            SimEvents::say(QStringLiteral("login refused: wrong password"));
            return answer(500, QJsonValue(), QStringLiteral("账号或密码错误"));
        }
        return loginAnswer(QStringLiteral("password"));
    });
    const auto info = [this](const Request &req) { return userInfo(req); };
    gateway("POST", QStringLiteral("/user/edu/query/userById"), info);
    gateway("POST", QStringLiteral("/user/edu/cloud/get/personal/info"), info);

    // QR codes: the "phone" confirms a code a few seconds after it was issued.
    gateway("GET", QStringLiteral("/user/user/hero/createQrCodeId"), [this](const Request &) {
        const QString id = QStringLiteral("qr-%1").arg(++m_qrCodes);
        // The index operator creates the timer and start sets it running; the age of the code is
        // measured from here.
        m_qrIssued[id].start();
        return answer(200, id);
    });
    gateway("POST", QStringLiteral("/user/user/hero/qrCode/loginStatus"), [this](const Request &req) {
        const QString id = body(req).value(QStringLiteral("qrCodeId")).toString();
        const auto it = m_qrIssued.constFind(id);
        if (it == m_qrIssued.constEnd())
            return answer(500, QJsonValue(), QStringLiteral("二维码已失效"));
        // Still waiting is a success with an empty token, so the caller keeps polling. With the
        // default of 4 seconds, a poll at 3999 ms gets the empty token and one at 4000 ms gets the
        // login.
        if (it->elapsed() < m_qrConfirmSeconds * 1000)
            return answer(200, QJsonObject{{QStringLiteral("token"), QString()}});
        // A code works once: after this the same id is answered as expired. The iterator must not
        // be used past this line.
        m_qrIssued.remove(id);
        // Called for its effect on m_token, so it has to come before the reply is built. Its own
        // reply is dropped because this route names the field token, not app_token.
        loginAnswer(QStringLiteral("qr"));
        return answer(200, QJsonObject{{QStringLiteral("token"), m_token},
                                       {QStringLiteral("user"), SimRoster::teacherUser()}});
    });

    // Organization single sign-on.
    m_http.route("GET", QStringLiteral("/sso-oauth/client/login"), [phone](const Request &) {
        // Both places marked %1 get the phone number and %2 gets the ticket; the button passes the
        // two to loginSuccess.
        return Reply::text(QString::fromUtf8(kSignOnPage).arg(phone, kTgt).toUtf8(), "text/html; charset=utf-8");
    });
    m_http.route("GET", QStringLiteral("/sso-oauth/client/validateTgt"), [](const Request &req) {
        const bool ok = req.queryItems().queryItemValue(QStringLiteral("tgt")) == kTgt;
        // This service has its own reply form: the code is a string and there is no message, so
        // answer is not used.
        QJsonObject root{{QStringLiteral("code"), ok ? QStringLiteral("1") : QStringLiteral("0")}};
        if (ok)
            root.insert(QStringLiteral("data"), kOpenId);
        return Reply::json(QJsonDocument(root).toJson(QJsonDocument::Compact));
    });
    gateway("POST", QStringLiteral("/user/edu/cloud/organ/login"), [this](const Request &req) {
        if (body(req).value(QStringLiteral("openId")).toString() != kOpenId)
            return answer(1004, QJsonValue(), QStringLiteral("账号或密码错误"));
        return loginAnswer(QStringLiteral("organization"));
    });

    // Password reset with the fixed SMS code.
    gateway("GET", QStringLiteral("/user/user/getForgetPassCode/") + phone, [](const Request &) {
        SimEvents::say(QStringLiteral("reset code sent: %1").arg(SimRoster::resetCode()));
        return answer(200);
    });
    gateway("POST", QStringLiteral("/user/user/check/forgetPasswordCode"), [phone](const Request &req) {
        const QJsonObject in = body(req);
        // Nothing is remembered about a passed check, which is why forgetPassUpdate tests the
        // phone number and code again.
        const bool ok = in.value(QStringLiteral("username")).toString() == phone
                        && in.value(QStringLiteral("code")).toString() == SimRoster::resetCode();
        return ok ? answer(200) : answer(500, QJsonValue(), QStringLiteral("验证码错误"));
    });
    gateway("POST", QStringLiteral("/user/user/app/forgetPassUpdate"), [this, phone](const Request &req) {
        const QJsonObject in = body(req);
        if (in.value(QStringLiteral("username")).toString() != phone
            || in.value(QStringLiteral("code")).toString() != SimRoster::resetCode())
            return answer(500, QJsonValue(), QStringLiteral("验证码错误"));
        // The new password holds until this object is destroyed. The current token is left alone,
        // so a running session survives the change.
        m_password = in.value(QStringLiteral("password")).toString();
        SimEvents::say(QStringLiteral("password of the demo account changed"));
        return answer(200);
    });

    gateway("POST", QStringLiteral("/basic/feedbackManage/addFeedback"), [this](const Request &req) {
        if (!authorised(req))
            return answer(403);
        // Only the first 200 bytes of the feedback reach the event line.
        SimEvents::seen(QStringLiteral("feedback"), QString::fromUtf8(req.body.left(200)));
        return answer(200);
    });
    gateway("POST", QStringLiteral("/basic/edu/cloud/queryAllByLimit"), [this](const Request &req) {
        if (!authorised(req))
            return answer(403);
        SimEvents::seen(QStringLiteral("class-list"));
        return answer(200, QJsonObject{{QStringLiteral("list"), SimRoster::classList()}});
    });
    gateway("POST", QStringLiteral("/basic/edu/cloud/query/class/details"), [this](const Request &req) {
        // The class id has to be read before the login check, as class "0" is exempt from it.
        const QString classId = body(req).value(QStringLiteral("classId")).toString();
        // The offline class is asked for without a login.
        if (classId != QLatin1String("0") && !authorised(req))
            return answer(403);
        QJsonArray list;
        for (const SimRoster::Student &s : SimRoster::students(classId, SimRoster::studentsPerClass()))
            list.append(QJsonObject{{QStringLiteral("userId"), s.uuid},
                                    {QStringLiteral("name"), s.name},
                                    {QStringLiteral("username"), s.username},
                                    {QStringLiteral("headPath"), QString()}});
        return answer(200, QJsonObject{{QStringLiteral("studentList"), list}});
    });
}
