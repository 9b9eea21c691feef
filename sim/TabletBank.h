#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSet>

#include "TabletAnswers.h"

class BankActivities;
class FakeTablet;

// How the tablets answer questions from the question bank: a "bank"/"send"
// names the activity and the students it is for; each of them answers
// every question after a while of its own (letters for objective questions,
// about two thirds of them right; a sentence for subjective ones), hands the
// answers to the classroom service and reports "bank"/"submit".
class TabletBank : public QObject
{
    Q_OBJECT
public:
    using Tablet = TabletAnswers::Tablet;
    explicit TabletBank(BankActivities *activities, QObject *parent = nullptr);

    // A "bank" message for this tablet; false when it is none.
    bool handle(const Tablet &tablet, const QString &teacher, const QString &type, const QString &action,
                const QJsonObject &data);

private:
    void answer(const Tablet &tablet, const QString &teacher, const QString &guid);

    BankActivities *m_activities;
    QSet<QString> m_answered; // tablet + activity: a retained sending is answered once
};
