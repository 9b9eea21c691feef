/*
 * Declares a dialog that compares two answers, each side with its own view and model, and reports
 * through sigClosed when it has been closed. Call init() once before showing it, then set the two
 * results.
 */
#pragma once

#include "GroupLearnTypes.h"

#include <QDialog>

class NcFramelessHelper;
class QPushButton;
class QQuickWidget;
class QVBoxLayout;
class SubmitResultCompareListModel;

// Two answers side by side, each in its own comparison view.
class SubmitResultCompare : public QDialog
{
    Q_OBJECT
public:
    explicit SubmitResultCompare(QWidget *parent = nullptr);

    void init();
    void setLeftResult(const QString &groupName, const GroupLearn::SubmitCompareInfo &info);
    void setRightResult(const QString &groupName, const GroupLearn::SubmitCompareInfo &info);
    // Ignored until both sides have received a result.
    void updateFilePath(const QString &groupId, const QString &themeId, const QString &studentId,
                        const QString &serverPath, const QString &localPath, const QString &scaledPath);
    void toggleMaximized();

    QQuickWidget *leftQuickWidget = nullptr;
    QQuickWidget *rightQuickWidget = nullptr;
    QPushButton *minBtn = nullptr;
    QPushButton *maxBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    // Null until setLeftResult() has been called for the first time.
    SubmitResultCompareListModel *leftModel() const { return m_left; }
    SubmitResultCompareListModel *rightModel() const { return m_right; }

signals:
    void sigClosed();

public slots:
    void slotOpenFile(QString strFilePath);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Shared by both sides; creates the model through the reference if it is still null.
    void setResult(SubmitResultCompareListModel *&model, QQuickWidget *view, const QString &groupName,
                   const GroupLearn::SubmitCompareInfo &info);
    void plainBackground();

    QWidget *m_background = nullptr;
    QVBoxLayout *m_backgroundLayout = nullptr;
    // Created by init(), null before that.
    NcFramelessHelper *m_frameless = nullptr;
    // Both models are children of the dialog and are deleted with it.
    SubmitResultCompareListModel *m_left = nullptr;
    SubmitResultCompareListModel *m_right = nullptr;
};
