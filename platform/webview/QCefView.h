#pragma once

#include "QCefSetting.h"

#include <QMap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QWebChannel;
class QWebEnginePage;
class QWebEngineView;

// A browser view: loads pages and exposes QObjects to their script under a
// name. An exposed object is there from the first line of every later page's
// own script (see PageBridgeScript); its invokable methods and public slots are
// called through QWebChannel. Objects exposed after a page loaded appear with
// the next page.
class QCefView : public QWidget
{
    Q_OBJECT
public:
    // An empty url loads nothing; a null setting takes the defaults.
    QCefView(const QString &url, const QCefSetting *setting, QWidget *parent = nullptr);
    ~QCefView() override;

    void navigateToUrl(const QString &url);
    // The page shown now (the committed navigation), empty before the first.
    QUrl url() const;

    // Shows the object to page script as window[name]. False for an empty
    // name or a null object. The same name again replaces the object.
    bool exposeObject(const QString &name, QObject *object);
    // Under the context's bridge object name.
    bool exposeObject(QObject *object);

    QWebEnginePage *page() const;

signals:
    void loadFinished(bool ok);
    void urlChanged(const QUrl &url);
    void titleChanged(const QString &title);

protected:
    // Closing ends the page: loading stops and exposed objects get no more calls.
    void closeEvent(QCloseEvent *event) override;

private:
    void updateScript();

    QWebEngineView *m_view = nullptr;
    QWebChannel *m_channel = nullptr;
    QMap<QString, QPointer<QObject>> m_objects;
};
