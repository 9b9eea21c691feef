/*
 * Reads and writes grouped values of an INI file through a QSettings object that open() creates.
 * Until then reads give the default, writes are dropped and isWritable() is false.
 */
#include "COption.h"

#include <QSettings>

COption::COption(QObject *parent) : QObject(parent) {}

COption::~COption() = default;

void COption::open(const QString &path)
{
    // The old object goes first, so a pointer taken earlier from settings() is dead after a second
    // open(). On the first call the pointer is null and delete does nothing.
    delete m_settings;
    m_settings = new QSettings(path, QSettings::IniFormat, this);
    m_settings->setIniCodec("UTF-8");
}

QVariant COption::value(const QString &group, const QString &key, const QVariant &defaultValue)
{
    if (!m_settings)
        return defaultValue;
    m_settings->beginGroup(group);
    const QVariant v = m_settings->value(key, defaultValue);
    m_settings->endGroup();
    return v;
}

bool COption::contains(const QString &group, const QString &key)
{
    if (!m_settings)
        return false;
    m_settings->beginGroup(group);
    // childKeys() lists the group's direct keys; one inside a nested subgroup is not found.
    const bool found = m_settings->childKeys().contains(key, Qt::CaseSensitive);
    m_settings->endGroup();
    return found;
}

void COption::setValue(const QString &group, const QString &key, const QVariant &value)
{
    if (!m_settings)
        return;
    m_settings->beginGroup(group);
    m_settings->setValue(key, value);
    m_settings->endGroup();
    m_settings->sync();
}

bool COption::isWritable() const
{
    return m_settings && m_settings->isWritable() && m_settings->status() == QSettings::NoError;
}
