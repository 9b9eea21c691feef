#pragma once

#include <QJsonArray>
#include <QUrl>
#include <QVariantList>
#include <QWidget>

class NcFramelessHelper;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class PageLoadWatcher;
class QWebEngineView;
class SendingSvgUI;
class WebEngineCallBack;

// A frameless window with the education cloud's resource pages. The page
// calls the "kv" object of the web channel (only while it is on the origin
// of the address the window loaded itself), gets the teacher's identity by
// "kvGetInfo" and hands the teacher's choice of resources on. The same window
// previews a web link of the distribution dialog, without the bridge.
class DataDistributionWeb : public QWidget
{
    Q_OBJECT
public:
    explicit DataDistributionWeb(QWidget *parent = nullptr);
    ~DataDistributionWeb() override;

    // Before initWebView.
    void setAutoShowOnLoad(bool on) { m_autoShowOnLoad = on; }
    void initWebView();
    void buildConnect();
    void loadUrl(const QUrl &url);
    void setTitle(const QString &title);
    void setReportState(bool report) { m_reportState = report; }

    QWebEngineView *view() const { return m_view; }
    PageLoadWatcher *loadWatcher() const { return m_loadWatch; }
    QString titleText() const;
    int currentPage() const;
    // The script "loadFinished" runs in the page: kvGetInfo with the
    // teacher's identity as a JSON string literal.
    static QString infoScript(const QJsonObject &info);

signals:
    void sigClose();
    void sigStateChanged(bool bStart);
    void sigSendResource(const QJsonArray &array);

public slots:
    QVariantList slotRcvWebCallBackMsg(const QString &method, const QVariantList &args);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showPage();
    void toggleMaximised();
    bool onLoadedOrigin() const;

    QWidget *m_background = nullptr;
    QVBoxLayout *m_backgroundLayout = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_minBtn = nullptr;
    QPushButton *m_maxBtn = nullptr;
    QPushButton *m_closeBtn = nullptr;
    QStackedWidget *m_stack = nullptr;
    SendingSvgUI *m_spinner = nullptr;
    QWidget *m_container = nullptr;

    NcFramelessHelper *m_framelessHelper = nullptr;
    QWebEngineView *m_view = nullptr;
    PageLoadWatcher *m_loadWatch = nullptr;
    WebEngineCallBack *m_callBack = nullptr;
    QUrl m_url;
    bool m_reportState = false;
    bool m_autoShowOnLoad = false;
};
