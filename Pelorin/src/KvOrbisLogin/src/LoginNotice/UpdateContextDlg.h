#pragma once

#include <QWidget>

namespace Ui {
class UpdateContextDlg;
}

// The release notes of an update that the update service installed, shown
// once: UpdateContext.ini in the data folder names the version and its notes
// and is deleted when shown.
class UpdateContextDlg : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateContextDlg(QWidget *parent = nullptr);
    ~UpdateContextDlg() override;

    void initUI();
    void showContext();
    bool hasContent() const { return m_hasContent; }

    // DataLocation + "/UpdateContext.ini".
    static QString contextFilePath();
    // Same major, minor and patch; both need more than two parts.
    static bool sameRelease(const QString &version, const QString &own);

private:
    Ui::UpdateContextDlg *ui;
    bool m_hasContent = false;
};
