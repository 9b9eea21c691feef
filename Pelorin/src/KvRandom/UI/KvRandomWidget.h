#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include "KvMqttStudent.h"

class NcFramelessHelper;
class QLabel;
class QPushButton;
class QTimer;
class QRandomGenerator;
class StudentDelegate;
class StudentModel;

namespace Ui {
class KvRandomWidget;
}

// The teacher's random pick: choose how many, roll, stop, see the drawn
// students and award them. The draw happens when the roll starts; the roll
// only shows names going by.
class KvRandomWidget : public QWidget
{
    Q_OBJECT
public:
    enum State { StartPage = 0, Rolling = 1, ResultShown = 2 };

    explicit KvRandomWidget(QWidget* parent = nullptr);
    ~KvRandomWidget() override;

    void showStartPage(const QList<KvMqtt::Student>& students);
    void randomUser();
    void randomResult();
    void rollNext();
    void updatePage();
    void awardStudents(int kind);
    void setAwardEnabled(bool enabled);
    // The classroom service's record of the draw shown (HttpSession's record
    // number); its evaluation is posted with that record's id.
    void setDrawRecord(int record) { m_drawRecord = record; }

    // n distinct indices below count in the order drawn, each an even draw;
    // all of them in order when n equals count; none when n exceeds count.
    static QList<int> drawIndices(int count, int n, QRandomGenerator* generator);
    // Name on the award pop-up: the only one's name, or the first one's with "...student".
    static QString awardName(const QList<KvMqtt::Student>& result);

    int state() const { return m_state; }
    QList<KvMqtt::Student> result() const { return m_result; }
    QPushButton* controlButton() const;
    // Where the roll of a small class goes on; shared by every window.
    static int rollCounter();

signals:
    void quitRandom();
    void resultRandom(QStringList list);
    void reRandom();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void initUI();
    void controlClicked();
    void showStudent(QLabel* photo, QLabel* name, const KvMqtt::Student& student);

    NcFramelessHelper* m_frameless = nullptr;
    StudentModel* m_model = nullptr;
    StudentDelegate* m_delegate = nullptr;
    int m_state = StartPage;
    int m_count = 0;
    QList<KvMqtt::Student> m_students;
    QList<KvMqtt::Student> m_result;
    QTimer* m_rollTimer = nullptr;
    int m_drawRecord = 0;
    Ui::KvRandomWidget* ui;
};
