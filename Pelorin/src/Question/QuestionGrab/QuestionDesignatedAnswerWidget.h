#pragma once

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QListView;
class QListWidget;
class QPushButton;
class StudentControl;
class StudentDelegate;
class StudentModel;

// The teacher ticks, class by class, the students who answer. OK gives
// designatedFinished, any other close closeDesignatedAnswer.
class QuestionDesignatedAnswerWidget : public QWidget
{
    Q_OBJECT
public:
    // Class id of a combo entry ("" for every class).
    static constexpr int ClassIdRole = Qt::UserRole + 100;

    explicit QuestionDesignatedAnswerWidget(QWidget *parent = nullptr);
    ~QuestionDesignatedAnswerWidget() override;

    // Uuids of the ticked students, in list order.
    QStringList getSelectedStudents() const;
    StudentModel *model() const { return m_model; }

    // Form.
    QWidget *backWidget = nullptr;
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QComboBox *comboBox = nullptr;
    QPushButton *closeBtn = nullptr;
    QListView *listView = nullptr;
    QPushButton *okBtn = nullptr;

signals:
    void designatedFinished();
    void closeDesignatedAnswer();

public slots:
    void on_closeBtn_clicked();
    void classComboBoxChanged(int index);
    void on_okBtn_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupForm();
    void initClassList();

    StudentModel *m_model = nullptr;
    StudentDelegate *m_delegate = nullptr;
    StudentControl *m_control = nullptr;
    QListWidget *m_classList = nullptr;
    bool m_confirmed = false;
};
