#pragma once

#include <QByteArray>

// Protects bytes so that only the same user on this machine can read them
// again. A protected value starts with a version prefix, so a reader can tell
// it from other stored forms.
namespace DataProtection {

// The first bytes of every protected value.
extern const QByteArray kVersionPrefix;

// The protected form of plain; empty when no key could be had.
QByteArray protect(const QByteArray &plain);

// True when bytes carry the version prefix (they may still fail to open).
bool isProtected(const QByteArray &bytes);

// Opens a protected value. False, with plain left empty, for bytes without
// the prefix, for a value of another key (another user, a lost key) and for
// altered bytes.
bool unprotect(const QByteArray &bytes, QByteArray *plain);

} // namespace DataProtection
