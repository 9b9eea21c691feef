#include "StudentVariant.h"

#include <QMetaType>

// Declared here, in a source file, so that no header of this module clashes
// with a header elsewhere that declares the same type for its signals. Every
// declaration expands to the same definition and registers the same name.
Q_DECLARE_METATYPE(KvMqtt::Student)

namespace StudentVariant {

namespace {

int registerType()
{
    const int id = qRegisterMetaType<KvMqtt::Student>("KvMqtt::Student");
    // Views, accessibility and model checks read the value as text (the name)
    // and compare values (by uuid, as students compare).
    if (!QMetaType::hasRegisteredConverterFunction(id, QMetaType::QString))
        QMetaType::registerConverter<KvMqtt::Student, QString>([](const KvMqtt::Student &s) { return s.name; });
    if (!QMetaType::hasRegisteredComparators(id))
        QMetaType::registerEqualsComparator<KvMqtt::Student>();
    return id;
}

} // namespace

int typeId()
{
    static const int id = registerType();
    return id;
}

QVariant wrap(const KvMqtt::Student &student)
{
    typeId();
    return QVariant::fromValue(student);
}

bool holdsStudent(const QVariant &value)
{
    return value.isValid() && value.userType() == typeId();
}

KvMqtt::Student unwrap(const QVariant &value)
{
    if (!holdsStudent(value))
        return KvMqtt::Student();
    return value.value<KvMqtt::Student>();
}

} // namespace StudentVariant
