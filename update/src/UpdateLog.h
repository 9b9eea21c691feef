#pragma once

#include <QString>
#include <QtGlobal>

// The updater's log: one file per run, logs/update_<start time>.txt in the
// application folder, made at the first message and listed in
// config/upload.ini for the log upload; every line also goes to standard
// error, where a debugger or the journal sees it.
void installUpdateLog(const QString &appDir);
void updateLogMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
// The updater's translations (:/resource/update.qm).
void installUpdateTranslator();
