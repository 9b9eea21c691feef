#pragma once

#include <QObject>
#include <QVariant>

class QSettings;

// Grouped access to one INI file in UTF-8.
class COption : public QObject
{
public:
    explicit COption(QObject *parent = nullptr);
    ~COption() override;

    void open(const QString &path);

    QVariant value(const QString &group, const QString &key, const QVariant &defaultValue = QVariant());
    bool contains(const QString &group, const QString &key);
    // Written and synced to disk at once.
    void setValue(const QString &group, const QString &key, const QVariant &value);

    // Whether the last sync reached the disk (false before open()).
    bool isWritable() const;
    QSettings *settings() const { return m_settings; }

private:
    QSettings *m_settings = nullptr;
};
