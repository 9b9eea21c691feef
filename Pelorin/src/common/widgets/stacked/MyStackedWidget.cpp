/*
 * Keeps a single step of history: a second switchTo before restorePage overwrites the page
 * remembered by the first.
 */
#include "MyStackedWidget.h"

MyStackedWidget::MyStackedWidget(QWidget *parent)
    : QStackedWidget(parent)
{
}

void MyStackedWidget::switchTo(const int &index)
{
    m_lastIndex = currentIndex();
    setCurrentIndex(index);
}

void MyStackedWidget::restorePage()
{
    setCurrentIndex(m_lastIndex);
    m_lastIndex = 0;
}
