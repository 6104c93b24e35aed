#include "app/app.h"
#include "core/desktop.h"
#include "core/files/temp_journal.h"
#include "core/prefs.h"
#include "core/termination.h"

#include <QApplication>
#include <QFile>
#include <QThreadPool>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Logout and shutdown end the program without the question that Quit asks over a running
    // job; the window goes last, taking its jobs' children and temporary files with it.
    onTerminationSignals(&application, quitAtOnce);
    // What an earlier instance that died left behind goes, off the window's thread.
    QThreadPool::globalInstance()->start([] { removeOrphanedTempFiles(); });
    TempJournal journal;
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kettlereel"));
    // Made before the window and gone after it, so no tab outlives them. The tabs' runners wait
    // a moment for photos still converting as the window goes, so those tidy up their files.
    Prefs prefs;
    KeepAwake keepAwake;
    App window(prefs);
    window.show();
    // What is left once Qt has taken its own options: files to open.
    QStringList paths;
    for (int i = 1; i < argc; ++i)
        paths << QFile::decodeName(argv[i]);
    window.openFiles(paths);
    return application.exec();
}
