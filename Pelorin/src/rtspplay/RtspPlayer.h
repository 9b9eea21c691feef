#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>
#include <cstdarg>

struct AVFormatContext;

// Plays one tablet's RTSP screen (H.264 over TCP). The thread itself reads the
// stream; a decoder thread per open connection emits the pictures. A stream
// that broke after playing is reopened every 500 ms while the player runs; one
// that never opened is reported once by playResult(false).
//
// A player that was started deletes itself once its thread has finished; its
// owner only stops it and forgets it (on playResult(false) too). A player that
// was never started is deleted by its owner.
class RtspPlayer : public QThread
{
    Q_OBJECT
public:
    explicit RtspPlayer(QObject* parent = nullptr);
    ~RtspPlayer() override;

    // Only rtsp:// URLs with a host are played.
    static bool isPlayableUrl(const QString& url);

    // The second argument of the callers is not used.
    void start(const QString& url, bool unused = false);
    void stop();
    bool isPlaying() const { return m_playing; }

    // Per blocking read; open and stream information get the socket
    // time-outs plus the analysis time.
    static constexpr int ReadBudgetMs = 2000;
    static constexpr int OpenBudgetMs = 10000;
    static constexpr int ProbeBudgetMs = 7000;

signals:
    void yuvDataChanged(QByteArray data, int width, int height);
    void playResult(bool result);

protected:
    void run() override;

private:
    struct Deadline
    {
        std::atomic<bool>* running;
        QElapsedTimer clock;
        qint64 limitMs = 0;
    };
    static int interrupted(void* opaque);
    QString currentUrl();
    void sleepWhileRunning(int ms);

    std::mutex m_urlLock;
    QString m_url;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_playing{false};
    Deadline m_deadline;
};

void my_logoutput(void* ptr, int level, const char* fmt, va_list args);
