#pragma once

#include <QString>

// The systemd unit of a service: written on install, removed on uninstall;
// systemd is told only when the machine runs it.
class ServiceUnitFile
{
public:
    // The unit folder: $SERVICE_UNIT_DIR, else /etc/systemd/system.
    static QString unitDirectory();

    ServiceUnitFile(const QString &serviceName, const QString &program);

    QString path() const;
    // The unit's text; account empty: the service runs as root.
    QString text(const QString &account) const;

    bool install(const QString &account, QString *error) const;
    bool uninstall(QString *error) const;

private:
    static bool systemctl(const QStringList &args, QString *error);

    QString m_name;
    QString m_program;
};
