#pragma once

#include <QMetaType>

// Outcome of the login window, the argument of sigLoginStatusChanged.
enum LoginStatus {
    LoginOnline = 0,  // an online login completed (password, QR code or single sign-on)
    LoginOffline = 1, // offline mode entered; the lesson has already been started
    LoginFailed = 2,  // an attempt failed; the window stays usable
    LoginClosed = 3,  // the window was closed
};

Q_DECLARE_METATYPE(LoginStatus)
