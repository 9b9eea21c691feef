#pragma once

#include <QString>
#include <QUrl>
#include <QVariantList>

#include <map>
#include <memory>

#include "LessonRig.h"

class QWebEngineView;

// A lesson for the question bank tests: four students joined as tablets,
// the gateway (:8081) as the web origin serving the test pages, and the
// same pages from another loopback address on the same port.
class QuestionBankRig
{
public:
    bool start(QString *why);
    void stop();

    // The test page at path on the web origin (or on the other address).
    QUrl page(const QString &path = QStringLiteral("/t/page.html")) const;
    QUrl otherPage(const QString &path = QStringLiteral("/t/page.html")) const;

    // Loads url and waits until the page reached "kv" (title "ready|<hash>").
    static bool loadPage(QWebEngineView *view, const QUrl &url);
    // Waits until the page shown reached "kv".
    static bool waitReady(QWebEngineView *view);
    // Runs page actions one after another; returns the title the page then
    // shows: "done:" + JSON array of their results + "|" + location.hash.
    static QString run(QWebEngineView *view, const QList<QPair<QString, QVariantList>> &steps);
    static QString title(QWebEngineView *view);

    LessonRig lesson;
    FakeHttpServer other;
    std::map<QString, std::unique_ptr<FakeTablet>> tablets;
};
