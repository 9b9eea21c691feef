#pragma once

#include <QJsonArray>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QWidget>

class KvPhotoPreviewWidget;
class NcFramelessHelper;
class QLabel;
class QPushButton;
class QStackedWidget;
class PageLoadWatcher;
class QWebEngineView;
class SendingSvgUI;
class WebEngineCallBack;

// The frameless window in which the question bank tool shows the classroom
// server's pages: the question bank, the online selection, the analysis and
// the comparison. Pages call back through the web channel object "kv"; the
// window carries out titles, navigation, praise, previews, browser opens and
// the list of students who did not submit, and hands every other action to
// its owner.
class QuestionWeb : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionWeb(QWidget *parent = nullptr);
    ~QuestionWeb() override;

    void init();
    void loadUrl(const QUrl &url);
    void setTitle(const QString &text);
    void setActyGuid(const QString &id) { m_actyGuid = id; }
    void setNotCommitStudents(const QJsonArray &students) { m_notCommitStudents = students; }
    void hideBackButton();

    QWebEngineView *view() const { return m_view; }
    PageLoadWatcher *loadWatcher() const { return m_loadWatch; }
    QUrl currentUrl() const { return m_url; }
    bool loading() const;
    KvPhotoPreviewWidget *preview() const { return m_preview; }

    // The address "openInBrowser" opens for a page's address: only http and
    // https; on the configured web host the access token goes in as "key",
    // inside the route for a hash route. Empty when nothing may open.
    static QUrl browserUrl(const QString &address, const QString &token);
    // Where "previewImg" keeps a picture: a name made from the whole address.
    static QString previewPath(const QUrl &address);

    // Form.
    QWidget *questionWebBg = nullptr;
    QPushButton *goBackBtn = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *titleTipLabel = nullptr;
    QPushButton *minBtn = nullptr;
    QPushButton *maxBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    SendingSvgUI *webLoadingWgt = nullptr;

signals:
    void sigClose();
    QVariantList sigSendWebCallBackMsg(QString method, QVariantList args);

public slots:
    QVariantList slotRcvWebCallBackMsg(QString method, QVariantList args);
    void toggleMaximized();
    void backToSelectQues();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupForm();
    void initWeb();
    void initConnect();
    void popTitle();
    void praiseStudents(const QVariantList &args);
    void previewImage(const QString &address);
    void showPreview(const QString &path);

    NcFramelessHelper *m_frameless = nullptr;
    QWebEngineView *m_view = nullptr;
    PageLoadWatcher *m_loadWatch = nullptr;
    WebEngineCallBack *m_bridge = nullptr;
    QUrl m_url;
    QStringList m_titles;
    QString m_actyGuid;
    bool m_maximizeReady = true;
    KvPhotoPreviewWidget *m_preview = nullptr;
    QJsonArray m_notCommitStudents;
};
