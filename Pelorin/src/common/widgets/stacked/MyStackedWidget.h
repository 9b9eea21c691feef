#pragma once

#include <QStackedWidget>

// A stacked widget that can go back to the page it left.
class MyStackedWidget : public QStackedWidget
{
    Q_OBJECT
public:
    explicit MyStackedWidget(QWidget *parent = nullptr);

    // Remembers the current page, then shows index.
    void switchTo(const int &index);
    // Shows the remembered page and forgets it (page 0 next time).
    void restorePage();

private:
    int m_lastIndex = 0;
};
