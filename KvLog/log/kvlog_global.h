/*
 * Exports the library's symbols while KVLOG_LIBRARY is defined, else imports them.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(KVLOG_LIBRARY)
#  define KVLOG_EXPORT Q_DECL_EXPORT
#else
#  define KVLOG_EXPORT Q_DECL_IMPORT
#endif
