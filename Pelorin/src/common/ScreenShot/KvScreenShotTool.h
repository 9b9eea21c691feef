#pragma once

#include <QWidget>

namespace Ui { class KvScreenShotTool; }

// The small tool bar beside a screen selection: whole screen, cancel, confirm.
class KvScreenShotTool : public QWidget
{
    Q_OBJECT
public:
    explicit KvScreenShotTool(QWidget* parent = nullptr);
    ~KvScreenShotTool() override;

    void setFull(bool full);
    bool isFull() const { return m_full; }

signals:
    void screenShotClicked(bool isOk);
    void screenShotFull();

private slots:
    void on_cancelButton_clicked();
    void on_okButton_clicked();
    void on_fullBtn_clicked();

private:
    void showFullImages();

    Ui::KvScreenShotTool* ui;
    bool m_full = false;
};
