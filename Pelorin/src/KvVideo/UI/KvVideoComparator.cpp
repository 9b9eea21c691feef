/*
 * Keeps three things in step: the ticks in the student model, the tiles in the video layout and
 * the id list sent out through compareUser. A tick travels from the delegate to selectionChanged,
 * which emits the list; the stream then arrives through addVideo, which builds the tile.
 * Unticking, closing a tile or the leaving of a student who has one drops the tile and emits the
 * shorter list, while keepOnly and reset change ticks and tiles without emitting. The layout's
 * tile count picks the page on show, and closing the window passes through a question in
 * closeEvent.
 */
#include "KvVideoComparator.h"

#include "AskDlg.h"
#include "NcFramelessHelper.h"
#include "PublicUtils.h"
#include "SortProxyModel.h"
#include "StudentDelegate.h"
#include "StudentModel.h"
#include "UserSession.h"
#include "VideoLayout.h"
#include "VideoWidget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QVBoxLayout>

// buildForm has to come first, because the list, the stack, the layout and the buttons used below
// are created there. The closing setMaximized call ends in showMaximized, so constructing the
// widget also asks for it to be shown.
KvVideoComparator::KvVideoComparator(QWidget* parent)
    : QWidget(parent)
    , m_userSession(UserSession::instance())
{
    buildForm();
    // The frame margin and the rounded corners leave parts of the window unpainted; this lets the
    // desktop show through them.
    setAttribute(Qt::WA_TranslucentBackground);
    m_frameless = new NcFramelessHelper(this);
    m_frameless->attachWidget(this);
    m_frameless->setMovable(true);
    m_frameless->setResizable(false);

    m_model = new StudentModel(this);
    m_delegate = new StudentDelegate(4, m_list);
    m_proxy = new SortProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_list->setModel(m_proxy);
    m_list->setItemDelegate(m_delegate);
    m_list->setMouseTracking(true);
    // Scrolling by pixels lets the list follow the drag gesture grabbed below smoothly; scrolling
    // by items would make it jump a whole row at a time.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(5);
    QScroller::grabGesture(m_list->viewport(), QScroller::LeftMouseButtonGesture);
    m_stack->setCurrentWidget(m_layout->videos().isEmpty() ? m_pageDefault : static_cast<QWidget*>(m_layout));
    // setMaximized does not touch the button, so its state is set by hand to match. setChecked
    // does not emit clicked.
    m_btnMax->setChecked(true);
    setMaximized(true);

    connect(m_btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(m_btnQuit, &QPushButton::clicked, this, &QWidget::close);
    // The layout reports after each add, removal or clear, so the hint page returns as soon as the
    // last tile is gone (n goes from 1 to 0).
    connect(m_layout, &VideoLayout::countChanged, this, [this](int n) {
        m_stack->setCurrentWidget(n <= 0 ? m_pageDefault : static_cast<QWidget*>(m_layout));
    });
    connect(m_btnMin, &QPushButton::clicked, this, &QWidget::showMinimized);
    // A checkable button toggles before it emits clicked, so isChecked is already the wanted
    // state: the first click after construction reads false and restores the window.
    connect(m_btnMax, &QPushButton::clicked, this, [this] { setMaximized(m_btnMax->isChecked()); });
    connect(m_delegate, &StudentDelegate::selectChanged, this, &KvVideoComparator::selectionChanged);
}

KvVideoComparator::~KvVideoComparator()
{
    // The pointer is null once closeEvent has deleted its dialog, and the delete then does
    // nothing.
    delete m_ask;
}

// Builds the widgets only; the constructor attaches the model and the signals. From top to bottom
// it stacks the title bar, the student list beside the page stack, and the bar with the quit
// button.
void KvVideoComparator::buildForm()
{
    setObjectName(QStringLiteral("KvVideoComparator"));
    setWindowTitle(tr("Video Compare"));
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    m_bg = new QWidget(this);
    m_bg->setObjectName(QStringLiteral("KvVideoComparatorBg"));
    m_bg->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(m_bg);
    m_bgLayout = new QVBoxLayout(m_bg);
    m_bgLayout->setObjectName(QStringLiteral("layoutBg"));
    m_bgLayout->setSpacing(10);
    m_bgLayout->setContentsMargins(15, 15, 15, 15);

    auto* title = new QWidget(m_bg);
    title->setObjectName(QStringLiteral("widgetTitle"));
    title->setAttribute(Qt::WA_StyledBackground);
    title->setFixedHeight(44);
    auto* titleLayout = new QHBoxLayout(title);
    titleLayout->setObjectName(QStringLiteral("horizontalLayout_5"));
    titleLayout->setSpacing(12);
    titleLayout->setContentsMargins(20, 0, 18, 0);
    auto* label = new QLabel(tr("Video Compare"), title);
    label->setObjectName(QStringLiteral("labelTitle"));
    titleLayout->addWidget(label);
    titleLayout->addStretch();
    // The buttons carry no text: the object name selects their image in the style sheet below.
    // They follow the stretch, so they line up at the right edge in the order of the calls.
    const auto button = [title, titleLayout](const char* name) {
        auto* b = new QPushButton(title);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(20, 20);
        titleLayout->addWidget(b);
        return b;
    };
    m_btnMin = button("btnMin");
    m_btnMax = button("btnMax");
    // The checked state stands for "maximized": it selects the restore image and is what the click
    // handler passes to setMaximized.
    m_btnMax->setCheckable(true);
    m_btnClose = button("btnClose");
    m_bgLayout->addWidget(title);

    auto* middle = new QHBoxLayout;
    middle->setObjectName(QStringLiteral("horizontalLayout"));
    middle->setSpacing(10);
    middle->setContentsMargins(10, 0, 10, 0);
    m_list = new QListView(m_bg);
    m_list->setObjectName(QStringLiteral("listView"));
    m_list->setFixedWidth(144);
    middle->addWidget(m_list);
    m_stack = new QStackedWidget(m_bg);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    // Created without a parent; addWidget on the stack takes ownership, as it does for the video
    // layout further down.
    m_pageDefault = new QWidget;
    m_pageDefault->setObjectName(QStringLiteral("pageDefault"));
    m_pageDefault->setAttribute(Qt::WA_StyledBackground);
    auto* empty = new QVBoxLayout(m_pageDefault);
    empty->setObjectName(QStringLiteral("verticalLayout_4"));
    empty->setSpacing(12);
    empty->setContentsMargins(0, 180, 0, 0);
    auto* picture = new QLabel(m_pageDefault);
    picture->setObjectName(QStringLiteral("labelDefault"));
    picture->setFixedSize(198, 196);
    auto* pictureRow = new QHBoxLayout;
    pictureRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    pictureRow->addStretch();
    pictureRow->addWidget(picture);
    pictureRow->addStretch();
    empty->addLayout(pictureRow);
    auto* text = new QLabel(tr("Select students to compare"), m_pageDefault);
    text->setObjectName(QStringLiteral("labelText"));
    auto* textRow = new QHBoxLayout;
    textRow->setObjectName(QStringLiteral("horizontalLayout_4"));
    textRow->addStretch();
    textRow->addWidget(text);
    textRow->addStretch();
    empty->addLayout(textRow);
    empty->addStretch();
    m_stack->addWidget(m_pageDefault);
    m_layout = new VideoLayout;
    m_layout->setObjectName(QStringLiteral("pageVideoLayout"));
    m_stack->addWidget(m_layout);
    middle->addWidget(m_stack);
    m_bgLayout->addLayout(middle);

    m_bottom = new QWidget(m_bg);
    m_bottom->setObjectName(QStringLiteral("widgetBottom"));
    m_bottom->setAttribute(Qt::WA_StyledBackground);
    m_bottom->setFixedHeight(50);
    auto* bottomLayout = new QHBoxLayout(m_bottom);
    bottomLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    bottomLayout->setSpacing(0);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    m_btnQuit = new QPushButton(tr("Quit"), m_bottom);
    m_btnQuit->setObjectName(QStringLiteral("btnQuit"));
    m_btnQuit->setFixedSize(105, 30);
    m_btnQuit->setFocusPolicy(Qt::StrongFocus);
    bottomLayout->addStretch();
    bottomLayout->addWidget(m_btnQuit);
    bottomLayout->addStretch();
    m_bgLayout->addWidget(m_bottom);

    // The selectors match the object names given above, so renaming a widget there silently drops
    // its look. The corners of the bottom bar are left out because setMaximized switches them.
    setStyleSheet(QStringLiteral(
        "#widgetTitle { background: #FFFFFF; border-top-left-radius: 10px; border-top-right-radius: 10px; }"
        "#widgetBottom { background: #FFFFFF; }"
        "#pageDefault, #pageVideoLayout { background: #FFFFFF; border-radius: 10px; }"
        "#btnQuit { background: #DE6F6F; border-radius: 4px; color: #FFFFFF; font-size: 14px; }"
        "#btnQuit:pressed { background: #BA5757; }"
        "#btnClose { border: none; image: url(:/KvVideo/res/btn/btn_close.svg); }"
        "#btnClose:pressed { image: url(:/KvVideo/res/btn/btn_close_hover.svg); }"
        "#btnMin { border: none; image: url(:/KvVideo/res/btn/btn_min.svg); }"
        "#btnMin:pressed { image: url(:/KvVideo/res/btn/btn_min_hover.svg); }"
        "#btnMax { border: none; image: url(:/KvVideo/res/btn/btn_max.svg); }"
        "#btnMax:pressed { image: url(:/KvVideo/res/btn/btn_max_hover.svg); }"
        "#btnMax:checked { image: url(:/KvVideo/res/btn/btn_restore.svg); }"
        "#btnMax:checked:pressed { image: url(:/KvVideo/res/btn/btn_restore_hover.svg); }"
        "#labelText, #labelTitle { font-size: 16px; color: #333333; }"
        "#labelDefault { image: url(:/KvVideo/res/img/img_default.png); }"
        "#listView { border: none; background: #FFFFFF; border-radius: 10px; }"));
}

// Replaces the whole list, and with it the ticks held in the model. Tiles already shown are not
// touched.
void KvVideoComparator::setStudents(const QList<KvMqtt::Student>& students)
{
    m_model->clear();
    m_model->setStudents(students);
    // The session signals are connected on the first call only. A second connection would run
    // addStudent and studentLeft twice for one event.
    if (m_followingUsers)
        return;
    m_followingUsers = true;
    connect(m_userSession, &UserSession::userIn, this,
            [this](const KvMqtt::Student& student) { m_model->addStudent(student); });
    connect(m_userSession, &UserSession::userOut, this, &KvVideoComparator::studentLeft);
}

// Reads the model and not the tiles, so a student who is ticked but whose stream has not arrived
// yet is included.
QStringList KvVideoComparator::tickedIds() const
{
    QStringList ids;
    for (const KvMqtt::Student& s : m_model->checkedStudents())
        ids << s.uuid;
    return ids;
}

// Changes a copy of the student and writes it back through updateStudent. An unknown id yields an
// empty uuid and is ignored. compareUser is left to the callers, since some of them must not emit
// it.
void KvVideoComparator::setTicked(const QString& id, bool ticked)
{
    KvMqtt::Student student = m_model->findStudent(id);
    if (student.uuid.isEmpty())
        return;
    student.checked = ticked;
    m_model->updateStudent(student);
}

// Reads the tick back from the model, which already counts the student just ticked. An untick
// removes the tile before the shorter list goes out.
void KvVideoComparator::selectionChanged(const QString& id)
{
    const KvMqtt::Student student = m_model->findStudent(id);
    if (!student.checked) {
        m_layout->removeById(id);
        emit compareUser(tickedIds());
        return;
    }
    // With four ticked, a fifth makes the count 5, so that tick is taken back and compareUser
    // stays silent; the fourth itself gives 4 > 4, which is false, and passes.
    if (m_model->checkedCount() > 4) {
        setTicked(id, false);
        PublicUtils::showFloatTips(tr("4 screens at the same time."), 3000, this);
        return;
    }
    emit compareUser(tickedIds());
}

// The student is taken from the session and ticked in the model even when the tile exists. In that
// case the new url is not played and the running tile stays as it is.
void KvVideoComparator::addVideo(const QString& studentId, const QString& url)
{
    KvMqtt::Student student = m_userSession->findOnlineStudent(studentId);
    student.checked = true;
    m_model->updateStudent(student);
    if (m_layout->contains(studentId))
        return;
    auto* tile = new VideoWidget;
    // removeVideo hides and stops the tile without deleting it, so it can run inside the tile's
    // own signal. The tick goes before the emit, or the closed student would still be in the list.
    connect(tile, &VideoWidget::closeVideo, this, [this, tile, studentId] {
        m_layout->removeVideo(tile);
        setTicked(studentId, false);
        emit compareUser(tickedIds());
    });
    tile->setInfo(studentId, student.name);
    tile->play(url);
    // Adding the tile makes the layout emit countChanged, which brings its page to the front.
    m_layout->addVideo(tile);
}

// The model drops the student first, so the list emitted at the end no longer holds the id.
// Without a tile nothing is emitted.
void KvVideoComparator::studentLeft(const KvMqtt::Student& student)
{
    m_model->removeStudent(student);
    if (!m_layout->contains(student.uuid))
        return;
    m_layout->removeById(student.uuid);
    emit compareUser(tickedIds());
}

// Brings ticks and tiles down to the given ids without emitting compareUser. With A, B and C
// ticked and only B given, A and C lose both tick and tile.
void KvVideoComparator::keepOnly(const QStringList& ids)
{
    for (const KvMqtt::Student& s : m_model->allStudents()) {
        if (s.checked && !ids.contains(s.uuid))
            setTicked(s.uuid, false);
    }
    m_layout->keepOnly(ids);
}

void KvVideoComparator::reset()
{
    // Rejecting ends the exec loop in closeEvent, which then takes the answer as a no and keeps
    // the window open.
    if (m_ask)
        m_ask->reject();
    m_model->clear();
    m_layout->clear();
}

bool KvVideoComparator::isDraggable() const
{
    return m_frameless->isMovable();
}

// Switches margins, frame image, corners and dragging together with the window state. Maximized,
// the content reaches the screen edges and cannot be dragged; restored, the 15-pixel margin makes
// room for the 15-pixel frame image.
void KvVideoComparator::setMaximized(bool on)
{
    if (on) {
        m_bgLayout->setContentsMargins(0, 0, 0, 0);
        m_bg->setStyleSheet(QStringLiteral("#KvVideoComparatorBg { border: 0px;}"));
        // This sheet holds only the corner radii; the background colour still comes from the
        // window's own sheet.
        m_bottom->setStyleSheet(
            QStringLiteral("#widgetBottom{border-bottom-left-radius: 0px; border-bottom-right-radius: 0px;}"));
        m_frameless->setMovable(false);
        showMaximized();
    } else {
        m_bgLayout->setContentsMargins(15, 15, 15, 15);
        m_bg->setStyleSheet(QStringLiteral("#KvVideoComparatorBg { border: 15px;         border-image: "
                                           "url(:/KvVideo/res/img/img_bg.png) 15 15 15 15; }"));
        m_bottom->setStyleSheet(
            QStringLiteral("#widgetBottom{border-bottom-left-radius: 10px; border-bottom-right-radius: 10px;}"));
        m_frameless->setMovable(true);
        showNormal();
    }
}

// Every close of the window, by button or by the system, is decided here. exec runs a nested event
// loop, so other slots, reset among them, can be called while the question is open.
void KvVideoComparator::closeEvent(QCloseEvent* event)
{
    auto* ask = new AskDlg(this);
    // Makes the open dialog reachable for reset and confirmation; the guarded pointer turns null
    // by itself at the delete below.
    m_ask = ask;
    ask->setInfo(tr("Confirm the end of the demo comparison?"), QString(), QString());
    const int answer = ask->exec();
    delete ask;
    // Only 1 confirms. Any other answer, such as a rejected dialog, ignores the event and the
    // window stays with its tiles running.
    if (answer == 1) {
        emit quitCompare();
        event->accept();
    } else {
        event->ignore();
    }
}
