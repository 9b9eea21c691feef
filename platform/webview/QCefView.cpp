/*
 * Wraps a web engine view in a plain widget and connects it to C++ objects. The constructor builds
 * the page on the shared profile, attaches a web channel and then starts loading. exposeObject
 * records an object in m_objects, registers it with the channel and has updateScript rebuild the
 * injected script from that map, so the channel and the script offer the same names. Closing takes
 * the channel off the page and empties the map.
 */
#include "QCefView.h"

#include "PageBridgeScript.h"
#include "QCefContext.h"

#include <QCloseEvent>
#include <QDebug>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {
const char scriptName[] = "qcefview-bridge";
}

QCefView::QCefView(const QString &url, const QCefSetting *setting, QWidget *parent) : QWidget(parent)
{
    const QCefSetting s = setting ? *setting : QCefSetting();
    QCefContext *context = QCefContext::instance();
    QWebEngineProfile *profile = context ? context->profile() : QWebEngineProfile::defaultProfile();

    m_view = new QWebEngineView(this);
    auto *page = new QWebEnginePage(profile, m_view);
    m_view->setPage(page);
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, s.plugins());
    QColor background = s.backgroundColor();
    // The view's own colour wins, then the context's; if neither is valid the page keeps its
    // default.
    if (!background.isValid() && context)
        background = context->cefConfig()->backgroundColor();
    if (background.isValid())
        page->setBackgroundColor(background);

    m_channel = new QWebChannel(this);
    page->setWebChannel(m_channel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    connect(m_view, &QWebEngineView::loadFinished, this, &QCefView::loadFinished);
    connect(m_view, &QWebEngineView::urlChanged, this, &QCefView::urlChanged);
    connect(m_view, &QWebEngineView::titleChanged, this, &QCefView::titleChanged);

    // Loading comes last, so the channel is attached and the signals are connected before the
    // first navigation can report anything.
    if (!url.isEmpty())
        navigateToUrl(url);
}

QCefView::~QCefView() = default;

void QCefView::navigateToUrl(const QString &url)
{
    // Loose input is accepted: an absolute file path, for example, becomes a file URL.
    m_view->load(QUrl::fromUserInput(url));
}

QUrl QCefView::url() const
{
    return m_view->page()->url();
}

QWebEnginePage *QCefView::page() const
{
    return m_view->page();
}

bool QCefView::exposeObject(const QString &name, QObject *object)
{
    if (name.isEmpty() || !object)
        return false;
    // The map holds guarded pointers and takes no ownership. If the earlier object has been
    // destroyed, the pointer reads null and there is nothing to deregister.
    if (QObject *old = m_objects.value(name))
        m_channel->deregisterObject(old);
    m_objects.insert(name, object);
    m_channel->registerObject(name, object);
    updateScript();
    return true;
}

bool QCefView::exposeObject(QObject *object)
{
    QCefContext *context = QCefContext::instance();
    // Without a context the name comes from a default configuration, which gives "CallBridge".
    return exposeObject(context ? context->cefConfig()->bridgeObjectName() : QCefConfig().bridgeObjectName(), object);
}

void QCefView::updateScript()
{
    QMap<QString, QStringList> objects;
    for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it) {
        // Destroyed objects are left out, so the page gets no stubs for them.
        if (it.value())
            objects.insert(it.key(), PageBridgeScript::methodNames(it.value()));
    }
    QWebEngineScriptCollection &scripts = m_view->page()->scripts();
    // The collection can hold several scripts with the same name; without this removal each
    // exposure would add one more copy to every page.
    for (const QWebEngineScript &old : scripts.findScripts(QString::fromLatin1(scriptName)))
        scripts.remove(old);
    QWebEngineScript script;
    script.setName(QString::fromLatin1(scriptName));
    script.setSourceCode(PageBridgeScript::build(objects));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world is the one the page's own scripts run in; in another world they would not see
    // the names set on window.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
}

void QCefView::closeEvent(QCloseEvent *event)
{
    m_view->page()->triggerAction(QWebEnginePage::Stop);
    // The page loses the channel before the objects are deregistered, so it cannot call into a
    // half-emptied set.
    m_view->page()->setWebChannel(nullptr);
    for (const QPointer<QObject> &o : qAsConst(m_objects)) {
        if (o)
            m_channel->deregisterObject(o);
    }
    m_objects.clear();
    QWidget::closeEvent(event);
}
