#pragma once

// The real window, for the tests that walk its tabs: shown, with a home folder of the test's
// own, so that no preferences file of the user's is read or written.

#include "app/app.h"
#include "core/prefs.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

class TestWindow
{
public:
    TestWindow()
        : m_oldHome(qgetenv("HOME"))
    {
        qputenv("HOME", QFile::encodeName(m_home.path()));
        m_prefs = std::make_unique<Prefs>();
        m_app = std::make_unique<App>(*m_prefs);
        m_app->show();
    }
    ~TestWindow()
    {
        m_app.reset();
        m_prefs.reset();
        qputenv("HOME", m_oldHome);
    }

    App *app() const { return m_app.get(); }

private:
    QTemporaryDir m_home;
    QByteArray m_oldHome;
    std::unique_ptr<Prefs> m_prefs;
    std::unique_ptr<App> m_app;
};
