#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The strip under a compared screen: the student's name and a close button.
class VideoToolbar : public QWidget
{
    Q_OBJECT
public:
    explicit VideoToolbar(QWidget* parent = nullptr);

    void setName(const QString& name);
    QString name() const;
    QPushButton* closeButton() const { return m_btnClose; }

signals:
    void closeVideo();

private:
    QLabel* m_name;
    QPushButton* m_btnClose;
};
