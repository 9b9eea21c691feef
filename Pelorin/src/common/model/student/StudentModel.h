#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include "KvMqttStudent.h"
#include "StudentIndex.h"

// The students of one list: the full list given to the model and the shown
// rows, which an optional class filter narrows. Changes to a student are
// written into both. Each row carries the whole student in Qt::DisplayRole.
class StudentModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit StudentModel(QObject *parent = nullptr);
    ~StudentModel() override;

    void setStudents(const QList<KvMqtt::Student> &students);
    void addStudent(const KvMqtt::Student &student);
    // addStudent for each, in order, with one row insertion and one count.
    void addStudents(const QList<KvMqtt::Student> &students);
    void removeStudent(const KvMqtt::Student &student);
    void updateStudent(const KvMqtt::Student &student);
    void clear();
    void setFilterKey(const QString &key);
    QString filterKey() const { return m_key; }

    void setAllChecked(bool checked);
    void setLockedForChecked(bool locked);

    QList<KvMqtt::Student> allStudents() const;
    int allCount() const;
    QList<KvMqtt::Student> checkedStudents() const;
    int checkedCount() const;
    bool isAllChecked() const;
    KvMqtt::Student findStudent(const QString &id) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void countChanged(int count);

private:
    bool matchesKey(const KvMqtt::Student &student) const;
    void rebuildShown();

    QList<KvMqtt::Student> m_all;
    QList<KvMqtt::Student> m_shown;
    QString m_key;
    // Rows by uuid, so that updates and lookups do not scan the lists.
    mutable StudentIndex m_allIndex;
    mutable StudentIndex m_shownIndex;
};
