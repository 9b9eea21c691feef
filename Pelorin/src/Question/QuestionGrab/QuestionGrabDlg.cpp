/*
 * Builds the dialog and its owned windows and carries a question from the settings to the stored
 * picture. Button toggles write type, mode and option count into members; startScreenshot then
 * hides the dialog and toolbar, and after a delay grabScreen hands the whole screen to the
 * selection window. An accepted selection reaches screenOk, is saved as a PNG and posted by
 * uploadFiles; uploadFileCallback keeps the returned paths and goes on to beginAnswerMode. initUI
 * must run first, because the slots use the owned windows without null checks. m_uploading marks
 * an upload whose outcome is still open.
 */
#include "QuestionGrabDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>

#include "ButtonStyle.h"
#include "ClassSession.h"
#include "CompactJson.h"
#include "GrabDialogForm.h"
#include "HttpSession.h"
#include "IpMsgUdpHelper.h"
#include "KvNetworkManager.h"
#include "KvPhotoPreviewWidget.h"
#include "KvScreenshotWidget.h"
#include "MqttMsgProtocol.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "QuestionBeginAnswerWidget.h"
#include "QuestionDesignatedAnswerWidget.h"
#include "QuestionGrabMessages.h"
#include "QuestionRaiseHandWidget.h"
#include "QuestionRandomAnswerWidget.h"
#include "QuestionRushAnswerWidget.h"
#include "QuestionSubjectiveAllAnswerWidget.h"
#include "QuestionSubjectiveDetailsWidget.h"
#include "QuestionSubmissionDetailsWidget.h"
#include "SpinBox.h"
#include "Toast.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

// Indexed by QuestionType, so the order must follow the enum: code 2 gives "judge".
// QT_TRANSLATE_NOOP only marks the text for the translation tools; the array holds the plain keys.
const char *const kTypeKeys[] = {
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "single_choice"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "multiple_choice"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "judge"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "subjective"),
};

// Indexed by AnswerMode in the same way: code 3 gives "random_answer".
const char *const kModeKeys[] = {
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "all_answers"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "designated_answer"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "raise_answer"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "random_answer"),
    QT_TRANSLATE_NOOP("QuestionGrabDlg", "rush_answer"),
};

// N is deduced from the array, so the range check follows when a key is added. With the four type
// keys, codes -1 and 4 both give nullptr.
template <size_t N>
const char *keyOf(const char *const (&keys)[N], int code)
{
    return code >= 0 && code < int(N) ? keys[code] : nullptr;
}

QString translated(const char *key)
{
    // Translated through the application so titles work before any dialog exists.
    return key ? QCoreApplication::translate("QuestionGrabDlg", key) : QString();
}

// A QPointer turns null when the window is destroyed, whoever destroys it, so a plain test tells
// whether a preview exists.
QPointer<KvPhotoPreviewWidget> s_preview;

const QString kPathUploadCloud = QStringLiteral("/edu/previewWorkUp/uploadInteractive");
const QString kPathUploadLocal = QStringLiteral("/edu/previewWorkUp/upload");

} // namespace

int QuestionGrabDlg::grabDelayMsecs = 300;

QString QuestionGrabDlg::typeKey(int type)
{
    // A null key becomes a null QString here, which is how an unknown code ends up empty.
    return QString::fromLatin1(keyOf(kTypeKeys, type));
}

QString QuestionGrabDlg::modeKey(int mode)
{
    return QString::fromLatin1(keyOf(kModeKeys, mode));
}

QString QuestionGrabDlg::typeText(int type)
{
    return translated(keyOf(kTypeKeys, type));
}

QString QuestionGrabDlg::modeText(int mode)
{
    return translated(keyOf(kModeKeys, mode));
}

QString QuestionGrabDlg::questionTitle(int type, int mode)
{
    // An unknown code leaves its half empty but the dash stays, so two unknown codes give "-".
    return typeText(type) + QLatin1Char('-') + modeText(mode);
}

KvPhotoPreviewWidget *QuestionGrabDlg::sharedPreview()
{
    if (!s_preview)
        s_preview = new KvPhotoPreviewWidget(nullptr);
    return s_preview;
}

void QuestionGrabDlg::deleteSharedPreview()
{
    delete s_preview;
}

// ---- construction ----------------------------------------------------------

QuestionGrabDlg::QuestionGrabDlg(QWidget *parent)
    : ShadowDialog(parent)
    , ui(new GrabDialogForm)
{
    // The form is built first because the next line copies the window title from containWgt.
    ui->setupUi(containWgt);
    setWindowTitle(containWgt->windowTitle());
    setMovable(true);
    setFocusPolicy(Qt::StrongFocus);
}

QuestionGrabDlg::~QuestionGrabDlg()
{
    // These windows were created without a parent, so Qt does not delete them with the dialog.
    // Those opened on demand may still be null, which delete accepts.
    delete m_beginAnswer;
    delete m_details;
    delete m_subjectiveDetails;
    delete m_subjectiveAll;
    delete m_screenshot;
    delete m_rush;
    delete m_raise;
    delete m_designated;
    delete m_random;
    delete m_toast;
    // QWidget::setStyle does not take ownership, so the styles are deleted here. The buttons
    // outlive this destructor body and must let go of their styles first.
    const QList<QToolButton *> buttons = ui->typeButtons() + ui->modeButtons() + QList<QToolButton *>{ui->reSendBtn};
    for (QToolButton *b : buttons)
        b->setStyle(nullptr);
    qDeleteAll(m_styles);
    deleteSharedPreview();
    delete ui;
}

void QuestionGrabDlg::initUI()
{
    const QList<QToolButton *> buttons = ui->typeButtons() + ui->modeButtons() + QList<QToolButton *>{ui->reSendBtn};
    // Each button gets its own style object; m_styles keeps them for the destructor.
    for (QToolButton *b : buttons) {
        auto *style = new ButtonStyle;
        m_styles.append(style);
        b->setStyle(style);
    }

    m_beginAnswer = new QuestionBeginAnswerWidget(nullptr);
    m_beginAnswer->setSubmitNum(0);
    m_details = new QuestionSubmissionDetailsWidget(nullptr);
    m_subjectiveDetails = new QuestionSubjectiveDetailsWidget(nullptr);
    m_subjectiveAll = new QuestionSubjectiveAllAnswerWidget(nullptr);
    m_screenshot = new KvScreenshotWidget(nullptr);

    ui->SpinWidget->setupUi(QSize(310, 39), QSize(31, 31), 20);
    // The value of this box is sent as the question count, so a question sheet holds 1 to 99
    // questions.
    ui->SpinWidget->setRange(1, 99);
    m_toast = new Toast(nullptr);
    ui->optionWidget->setVisible(true);
    // Comes after the windows are created, since buildConnects connects to m_screenshot.
    buildConnects();

    // Shared by the three result windows. It tests s_preview instead of calling sharedPreview(),
    // which would create a preview just to close it.
    const auto resultClosed = [this] {
        emit questionGrabStatus(false);
        if (s_preview) {
            s_preview->showNormal();
            s_preview->close();
        }
    };
    connect(m_details, &QuestionSubmissionDetailsWidget::closeDetailsWidget, this, resultClosed);
    // Can arrive when no window is waiting; showPendingResults then does nothing.
    connect(m_details, &QuestionSubmissionDetailsWidget::statisticsAnswered, this, &QuestionGrabDlg::showPendingResults);
    connect(m_subjectiveDetails, &QuestionSubjectiveDetailsWidget::closeDetailsWidget, this, resultClosed);
    connect(m_subjectiveAll, &QuestionSubjectiveAllAnswerWidget::closeDetailsWidget, this, resultClosed);

    connect(MqttSession::instance(), &MqttSession::receiveEnvelope, this, &QuestionGrabDlg::receive_mqttMsg);
    connect(m_beginAnswer, &QuestionBeginAnswerWidget::endAnswer, this, &QuestionGrabDlg::showAnswerResult);
    // Closing the panel gives the question up without results: endQuestionGrab moves the serial
    // on, so replies still under way are dropped.
    connect(m_beginAnswer, &QuestionBeginAnswerWidget::closeAnswer, this, [this] {
        endQuestionGrab();
        emit questionGrabStatus(false);
        qInfo() << "closeAnswer====================";
    });
}

void QuestionGrabDlg::setToolBar(QWidget *toolBar, std::function<QRect(const QSize &)> popupRect)
{
    m_toolBar = toolBar;
    m_popupRect = std::move(popupRect);
}

void QuestionGrabDlg::setTypeFromButton(int type, bool checked)
{
    // Only the two choice types touch the option row. Asking both buttons instead of using
    // `checked` gives the right row whichever toggled signal of a switch comes last.
    if (type <= MultipleChoice)
        ui->optionWidget->setVisible(ui->singleBtn->isChecked() || ui->mulBtn->isChecked());
    // The button being switched off also signals; ignoring it keeps it from overwriting the new
    // type.
    if (checked)
        m_questionType = type;
}

void QuestionGrabDlg::buildConnects()
{
    connect(ui->closeBtn, &QToolButton::clicked, this, &QWidget::close);
    // The position in typeButtons() is taken as the type code, so the form must list the buttons
    // in QuestionType order.
    const QList<QToolButton *> types = ui->typeButtons();
    for (int i = 0; i < types.size(); ++i)
        connect(types[i], &QToolButton::toggled, this, [this, i](bool checked) { setTypeFromButton(i, checked); });
    // The same holds for modeButtons() and AnswerMode.
    const QList<QToolButton *> modes = ui->modeButtons();
    for (int i = 0; i < modes.size(); ++i)
        connect(modes[i], &QToolButton::toggled, this, [this, i](bool checked) {
            if (checked)
                m_answerMode = i;
        });
    const QList<QRadioButton *> options = ui->optionButtons();
    for (int i = 0; i < options.size(); ++i)
        connect(options[i], &QRadioButton::toggled, this, [this, i](bool checked) {
            // The options start at two: the first radio button (i = 0) means 2, the third means 4.
            if (checked)
                m_optionCount = i + 2;
        });
    connect(ui->reSendBtn, &QToolButton::clicked, this, &QuestionGrabDlg::startScreenshot);
    connect(m_screenshot, &KvScreenshotWidget::screenOk, this, &QuestionGrabDlg::screenOk);
    connect(m_screenshot, &KvScreenshotWidget::hideScreenShot, this, &QuestionGrabDlg::screenLeft);
}

// ---- settings and derived values ---------------------------------------------

QString QuestionGrabDlg::questionTitle() const
{
    return questionTitle(m_questionType, m_answerMode);
}

// Hiding the row does not change m_optionCount, so the teacher's choice is back when the row
// returns.
int QuestionGrabDlg::optionCount() const
{
    // The dialog itself is hidden when the results open: ask the row, not its visibility.
    return ui->optionWidget->isHidden() ? 0 : m_optionCount;
}

QStringList QuestionGrabDlg::unansweredStudents() const
{
    QStringList ids;
    // Only when the whole class answers are the online students the ones expected; the other modes
    // give an empty list.
    if (m_answerMode != AllAnswer)
        return ids;
    const QStringList submitted = m_counter.submitted();
    // Uses the students online at the time of the call: with A, B and C online and B submitted,
    // the result is A and C.
    for (const KvMqtt::Student &s : UserSession::instance()->onlineStudents()) {
        if (!submitted.contains(s.uuid))
            ids << s.uuid;
    }
    return ids;
}

QString QuestionGrabDlg::pictureFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QLatin1Char('/') + TYPE_QUESTION
           + QStringLiteral("/screenshot");
}

void QuestionGrabDlg::deleteScreenSave()
{
    QDir dir(pictureFolder());
    qInfo() << "screenshot folder" << dir.path() << dir.exists();
    if (dir.exists())
        qInfo() << "deleteScreen ==========" << dir.removeRecursively();
}

// ---- screenshot -----------------------------------------------------------------

void QuestionGrabDlg::showToolBar(bool shown)
{
    if (m_toolBar)
        m_toolBar->setVisible(shown);
}

void QuestionGrabDlg::placePopup(QWidget *window)
{
    // The function may be unset, and calling an empty std::function throws; the window then keeps
    // its place.
    if (m_popupRect)
        window->setGeometry(m_popupRect(window->size()));
}

void QuestionGrabDlg::startScreenshot()
{
    // Checked before anything is hidden, so the teacher still has the dialog to choose another
    // mode.
    if (m_answerMode == RandomAnswer && UserSession::instance()->onlineStudents().isEmpty()) {
        m_toast->showTip(tr("No students have joined the class yet"), 0, this);
        return;
    }
    hide();
    // A selection already on the screen goes on; a second grab would photograph it.
    if (m_screenshot->isVisible())
        return;
    showToolBar(false);
    // The dialog and the toolbar must be off the screen, and what they
    // covered repainted, before the screen is taken.
    QTimer::singleShot(grabDelayMsecs, this, &QuestionGrabDlg::grabScreen);
}

void QuestionGrabDlg::grabScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // The dialog and toolbar are already hidden here, so they must be brought back before giving
    // up.
    if (!screen) {
        qWarning() << "no screen to grab";
        show();
        showToolBar(true);
        return;
    }
    const QRect geometry = screen->geometry();
    // Window 0 is the whole screen, in device pixels.
    const QPixmap pixmap = screen->grabWindow(0);
    // The geometry is in logical pixels: with a pixel ratio of 2, a 1920 by 1080 geometry comes
    // with a 3840 by 2160 picture. That is why the size is passed along with the pixmap.
    m_screenshot->setGeometry(geometry);
    m_screenshot->setScreenPixmap(pixmap, geometry.width(), geometry.height(), false);
    m_screenshot->raise();
    m_screenshot->showFullScreen();
}

void QuestionGrabDlg::screenOk(bool ok)
{
    m_counter.reset(true, {});
    if (ok) {
        // Must be read before resetSelection at the end. The result windows get this copy later.
        m_picture = m_screenshot->selectedPixmap();
        const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")) + QStringLiteral(".png");
        // startQuestionGrab removes the whole folder, so it is made again for each picture.
        QDir().mkpath(pictureFolder());
        const QString path = QDir::toNativeSeparators(pictureFolder() + QLatin1Char('/') + name);
        // A failed save is only logged; the upload is still tried and its outcome decides how the
        // flow goes on.
        if (!m_picture.save(path))
            qWarning() << "the question picture could not be saved to" << path;
        m_picturePath = path;
        qInfo() << "file ===" << path;
        m_beginAnswer->setAnswerMode(m_answerMode);
        uploadFiles({path});
        hide();
    } else {
        // Back to the settings, with the toolbar: the dialog alone cannot end the tool.
        show();
        showToolBar(true);
    }
    m_screenshot->resetSelection();
}

void QuestionGrabDlg::screenLeft()
{
    showToolBar(true);
    m_screenshot->resetSelection();
}

// ---- upload ------------------------------------------------------------------------

void QuestionGrabDlg::uploadFiles(const QStringList &files)
{
    // The local server is used only in mode 0 with the helper online; every other combination goes
    // to the cloud.
    const bool local = ClassSession::instance()->mode == 0 && IpMsgUdpHelper::instance()->online();
    qInfo() << "bUseBox =================" << local;
    // Set before the request, because uploadFileCallback ignores results while the flag is false.
    m_uploading = true;
    const auto callback = [this](const HttpFileResult &result) { uploadFileCallback(result); };
    QString task;
    if (local) {
        task = KvNetworkManager::instance()->httpPostFilesForOffline(HttpSession::instance()->baseUrl(), kPathUploadLocal,
                                                                     files, callback, QJsonObject(), this);
    } else {
        task = KvNetworkManager::instance()->httpPostFiles(kPathUploadCloud, files, UserSession::instance()->token, callback,
                                                           GATEWAY_URL, QJsonObject{{QStringLiteral("fileType"), 6}}, this);
    }
    if (task.isEmpty())
        uploadFailed("nothing could be sent");
}

void QuestionGrabDlg::uploadFailed(const char *why)
{
    qWarning() << "question picture upload failed:" << why;
    // With the flag cleared, later callbacks of the same upload no longer count as a result.
    m_uploading = false;
    show();
    m_toast->showTip(tr("Screenshot failed"), 0, this);
    showToolBar(true);
}

void QuestionGrabDlg::uploadFileCallback(const HttpFileResult &result)
{
    // Runs for progress as well as for the end of the upload. The order of the checks matters: a
    // bad HTTP status or a login conflict ends the upload even before `finished` is set. Each way
    // out shows the toolbar again, as long as the dialog still exists.
    qInfo() << "result =============" << result.status << result.code;
    if (!m_uploading) {
        showToolBar(true);
        return; // the upload was already judged
    }
    if (result.status != 200) {
        uploadFailed("HTTP status");
        return;
    }
    if (result.code == 403) {
        m_uploading = false;
        // Leaving the lesson may delete this dialog at once.
        QPointer<QuestionGrabDlg> self(this);
        emit loginConflict();
        if (self)
            showToolBar(true);
        return;
    }
    // m_uploading stays set, so the final callback is still judged.
    if (!result.finished) {
        showToolBar(true);
        return; // progress
    }
    if (result.bytesSent == -1 && result.bytesTotal == -1) {
        uploadFailed("transfer");
        return;
    }
    // One picture is sent, so only the first entry counts. An empty array gives an empty object,
    // which fails the path check below.
    const QJsonObject first = result.dataArray.isEmpty() ? QJsonObject() : result.dataArray.first().toObject();
    if (result.code != 200 || first.value(QStringLiteral("fileAccpath")).toString().isEmpty()) {
        uploadFailed("the answer holds no stored path");
        return;
    }
    // The three values go into the creation request. Only fileAccpath is required; the other two
    // may be empty.
    m_uploading = false;
    m_convertPath = first.value(QStringLiteral("convertPath")).toString();
    m_fileAccPath = first.value(QStringLiteral("fileAccpath")).toString();
    m_fileName = first.value(QStringLiteral("fileName")).toString();
    showToolBar(true);
    // Comes last, because in the all-answer mode it creates the activity at once from the paths
    // just stored.
    beginAnswerMode();
}
