#pragma once

#include <QVariant>

#include "KvMqttStudent.h"

// A whole KvMqtt::Student in a QVariant, under the meta-type name
// "KvMqtt::Student". The type is registered by name at run time, so this works
// whether or not a header in view declares the type with Q_DECLARE_METATYPE;
// code that does declare it reads the same values with QVariant::value.
namespace StudentVariant {

int typeId();
QVariant wrap(const KvMqtt::Student &student);
bool holdsStudent(const QVariant &value);
// The student in value; a default student when value holds none.
KvMqtt::Student unwrap(const QVariant &value);

} // namespace StudentVariant
