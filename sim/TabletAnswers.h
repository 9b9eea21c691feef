#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>

#include <functional>

class FakeTablet;
class QuestionBook;
class UploadStore;

// How the tablets take part in a question: they press rush or raise a hand
// when those start, and answer a question sent to them after a while of
// their own (some are slow): objective questions with letters, most of them
// the same (right) ones; subjective ones with a text and a picture of the
// answer, stored on the classroom server and served from there.
class TabletAnswers : public QObject
{
    Q_OBJECT
public:
    struct Tablet {
        FakeTablet *mqtt = nullptr;
        QString uuid;
        QString name;
        int index = 0; // its place in the class: decides how fast it is
    };
    TabletAnswers(QuestionBook *book, UploadStore *uploads, QObject *parent = nullptr);

    // A message of the question tool for this tablet; false when it is none.
    bool handle(const Tablet &tablet, const QString &teacher, const QString &type, const QString &action,
                const QJsonObject &data);

signals:
    // A tablet will send a photo of the collection that just started.
    void photoPlanned();

private:
    void sendPhoto(const Tablet &tablet, const QString &teacher, const QString &activity);
    // Makes a picture with the text (ffmpeg) and calls done with its path, empty on failure.
    void makePicture(const QString &path, const QString &text, int colour, const std::function<void(const QString &)> &done);
    void answer(const Tablet &tablet, const QString &teacher, const QJsonObject &data);
    void submit(const Tablet &tablet, const QString &teacher, const QString &guid, const QHash<int, QString> &texts,
                const QString &picture);
    QString objectiveAnswer(int type, int options, int question, int index);
    int delayMs(const Tablet &tablet) const;

    QuestionBook *m_book;
    UploadStore *m_uploads;
    QSet<QString> m_answered; // tablet + activity: a retained question is answered once
    QSet<QString> m_rushing;  // the rush that runs: who has pressed
    bool m_raiseOpen = false;
    bool m_rushOpen = false;
    QString m_photoActivity; // the photo collection that runs
    int m_barrage = 0;       // which bullet-comment run is on (0: none)
    int m_barrageRuns = 0;
    int m_groupRun = 0;      // the face-to-face grouping that runs (0: none)
    int m_groupRuns = 0;
    int m_groupPicksPlanned = 0;
    int m_groupPicksSent = 0;
    QRandomGenerator m_random{20261227};
    qint64 m_runStamp = 0;
};
