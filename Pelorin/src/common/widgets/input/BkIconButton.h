#pragma once

#include <QPushButton>

// A push button whose picture sits on an inner button, with normal, hover and
// disabled images. The inner button lets every mouse event through, so clicks
// always reach this button.
class BkIconButton : public QPushButton
{
    Q_OBJECT
public:
    explicit BkIconButton(QWidget *parent = nullptr);
    ~BkIconButton() override;

    QPushButton *iconButton() const { return m_iconButton; }
    void setIconPaths(const QString &normal, const QString &hover, const QString &disabled);

    // x position of the inner button inside this button.
    int iconOffset = 32;
    // The picture follows the mouse (hover image) when true.
    bool hoverEnabled = false;

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void applyImage(const QString &image);

    QPushButton *m_iconButton = nullptr;
    QString m_normal;
    QString m_hover;
    QString m_disabled;
};
