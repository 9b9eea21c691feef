#pragma once

#include "QtServiceBase.h"

// The frame with the application object it creates and whose loop it runs.
template <typename Application>
class QtService : public QtServiceBase
{
public:
    QtService(int argc, char **argv, const QString &name)
        : QtServiceBase(argc, argv, name)
    {
    }
    ~QtService() override { delete m_app; }

protected:
    Application *application() const { return m_app; }

    void createApplication(int &argc, char **argv) override { m_app = new Application(argc, argv); }
    int executeApplication() override { return Application::exec(); }
    void quitApplication() override { Application::quit(); }

private:
    Application *m_app = nullptr;
};
