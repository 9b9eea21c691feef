#pragma once

#include <QObject>
#include <QString>

class QThread;

// Fetches students' head images on a thread of its own: the download, the
// decoding and the file are none of the GUI thread's work. Each request ends
// with loaded(), on the thread of the loader's owner, with the stored file
// or, when nothing was stored, an empty path.
class AvatarLoader : public QObject
{
    Q_OBJECT
public:
    explicit AvatarLoader(QObject *parent = nullptr);
    ~AvatarLoader() override;

    // tag comes back with loaded(); headPath empty: nothing is fetched and
    // loaded() does not follow.
    void load(const QString &uuid, const QString &headPath, int tag);

signals:
    void loaded(const QString &uuid, const QString &avatar, int tag);

private:
    void stop();

    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr; // lives on m_thread
};
