#include "app/app.h"
#include "core/photo_convert.h"

#include <QApplication>
#include <QFile>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kettlereel"));
    int status = 0;
    {
        App window;
        window.show();
        // What is left once Qt has taken its own options: files to open.
        QStringList paths;
        for (int i = 1; i < argc; ++i)
            paths << QFile::decodeName(argv[i]);
        window.openFiles(paths);
        status = application.exec();
    }
    // A photo job can't be stopped half-way; give one still running a moment to finish and
    // remove its temporary file, now that nobody will take its result.
    waitForPhotoJobs(5000);
    return status;
}
