/*
 * Declares a window that turns ticks in a student list into requests for streams and shows the
 * streams that come back. The owner passes in the students, listens to compareUser and answers
 * with addVideo for each stream. quitCompare tells it that the user has confirmed the end.
 */
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "KvMqttStudent.h"

#include "AskDlg.h"
class NcFramelessHelper;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class SortProxyModel;
class StudentDelegate;
class StudentModel;
class UserSession;
class VideoLayout;

// The comparison window ("演示对比"): the lesson's students at the left,
// ticked for comparison (at most four), their screens at the right.
class KvVideoComparator : public QWidget
{
    Q_OBJECT
public:
    explicit KvVideoComparator(QWidget* parent = nullptr);
    ~KvVideoComparator() override;

    void setStudents(const QList<KvMqtt::Student>& students);
    // A tablet answered with its stream: its tile, unless it has one.
    void addVideo(const QString& studentId, const QString& url);
    // Unticks and removes everyone not listed; compareUser is not emitted.
    void keepOnly(const QStringList& ids);
    // Rejects an open question, then empties the list and the tiles.
    void reset();
    void setMaximized(bool on);

    StudentModel* model() const { return m_model; }
    QListView* listView() const { return m_list; }
    VideoLayout* videoLayout() const { return m_layout; }
    QStackedWidget* pages() const { return m_stack; }
    QPushButton* maxButton() const { return m_btnMax; }
    QPushButton* closeButton() const { return m_btnClose; }
    // Null except while closeEvent is asking.
    AskDlg* confirmation() const { return m_ask; }
    bool isDraggable() const;

signals:
    void quitCompare();
    // Carries the complete list of ticked ids, not the change; it is empty after the last untick.
    void compareUser(QStringList list);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void selectionChanged(const QString& id);
    void studentLeft(const KvMqtt::Student& student);
    void setTicked(const QString& id, bool ticked);
    QStringList tickedIds() const;

    UserSession* m_userSession;
    NcFramelessHelper* m_frameless = nullptr;
    StudentModel* m_model = nullptr;
    StudentDelegate* m_delegate = nullptr;
    SortProxyModel* m_proxy = nullptr;
    // Guarded, because closeEvent deletes the dialog after each question.
    QPointer<AskDlg> m_ask;
    QWidget* m_bg = nullptr;
    QVBoxLayout* m_bgLayout = nullptr;
    QWidget* m_bottom = nullptr;
    QListView* m_list = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_pageDefault = nullptr;
    VideoLayout* m_layout = nullptr;
    QPushButton* m_btnMin = nullptr;
    QPushButton* m_btnMax = nullptr;
    QPushButton* m_btnClose = nullptr;
    QPushButton* m_btnQuit = nullptr;
    // Set by the first setStudents call so that the session signals are connected once.
    bool m_followingUsers = false;
};
