#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Records the screen activities of a session on the classroom server: the
// pictures are uploaded, and the forms of one activity ("newacty", then
// "centerimg", "addstudents", "finish") carry the id of that activity's own
// "newacty" answer. A form that needs the id while the creation is in flight
// waits for it; when the creation failed it is not posted (logged). GUI
// thread only.
class ActivityRecorder : public QObject
{
    Q_OBJECT
public:
    struct Activity
    {
        enum State { Starting, Recorded, Failed };
        int code = 0;
        State state = Starting;
        QString guid;
        bool startPictureAsked = false;
        bool ended = false;
        QList<std::function<void(const QString&)>> waiting;
    };
    using ActivityPtr = std::shared_ptr<Activity>;

    explicit ActivityRecorder(QObject* parent = nullptr);

    // A new activity of this code; its creation is still to come.
    ActivityPtr open(int code);
    // The activity of this code opened last (running or ended); null when none.
    ActivityPtr last(int code) const { return m_last.value(code); }

    // The "files" value of a form: the stored files of an upload answer as
    // [{"file_name","filepath","convert_path"}].
    static QString filesOf(const QJsonObject& stored);

    // Uploads the picture, then posts one "newacty" form per stored file.
    // An empty path, a failed upload or a failed creation fail the activity.
    void begin(const ActivityPtr& activity, const QString& path,
               const std::function<QByteArray(const QString& files)>& form);
    // Posts the "newacty" form of an activity recorded without a picture.
    void create(const ActivityPtr& activity, const QByteArray& form);
    // Uploads the picture, then posts one form per stored file once the
    // activity's id is known. post gets the id and the "files" value.
    void afterUpload(const ActivityPtr& activity, const QString& path, const char* what,
                     const std::function<void(const QString& guid, const QString& files)>& post);
    // Runs post with the activity's id: now, when its creation is answered,
    // or never (logged) when the creation failed.
    void withGuid(const ActivityPtr& activity, const char* what, const std::function<void(const QString&)>& post);

    // Uploads and creations not answered yet.
    bool isBusy() const { return m_uploads > 0 || m_creatingCount > 0; }
    // Forms handed to the classroom service so far.
    int formsPosted() const { return m_formsPosted; }
    // Counts a form handed to the classroom service.
    void posted() { ++m_formsPosted; }

private:
    // Uploads a picture; each stored file of a successful answer reaches done.
    void upload(const QString& path, const char* what, int code,
                const std::function<void(bool ok, const QJsonArray& stored)>& done);
    void created(int type, bool ok);
    static void settle(const ActivityPtr& activity, bool ok, const QString& guid);

    QMap<int, ActivityPtr> m_last;
    // Per code, the activities whose "newacty" is posted and not yet answered.
    QMap<int, QList<ActivityPtr>> m_creating;
    int m_creatingCount = 0;
    int m_uploads = 0;
    int m_formsPosted = 0;
};
