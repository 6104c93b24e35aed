#include "app/app.h"
#include "core/photo_convert.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    int status = 0;
    {
        App window;
        window.show();
        status = application.exec();
    }
    // A photo job can't be stopped half-way; give one still running a moment to finish and
    // remove its temporary file, now that nobody will take its result.
    wait_for_photo_jobs(5000);
    return status;
}
