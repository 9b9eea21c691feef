#pragma once

#include "KvLatestVersionWidget.h"
#include "UpdateProgramDialog.h"

#include <QObject>
#include <QPointer>

// The teacher's version check: asks the update server through the update
// dialog and then shows, modally, that dialog for a newer version or the
// up-to-date window. closeWidget marks the end of the interaction.
class KvVersionUpgradeManager : public QObject
{
    Q_OBJECT
public:
    explicit KvVersionUpgradeManager(QObject *parent = nullptr);
    ~KvVersionUpgradeManager() override;

    bool checkUpdate(bool updateTypeOne);

    KvLatestVersionWidget *latestVersionWidget() const { return m_latest; }
    UpdateProgramDialog *updateDialog() const { return m_dialog; }

signals:
    void closeWidget();

private slots:
    void onUpdateInfo();

private:
    QPointer<KvLatestVersionWidget> m_latest;
    QPointer<UpdateProgramDialog> m_dialog;
    // One of the two windows is up: a second answer shows nothing more.
    bool m_showing = false;
};
