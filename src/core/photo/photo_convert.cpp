// One photo converted: loaded, scaled and saved.

// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include <vips/vips8>

#include "photo_convert.h"

#include "libraries.h"
#include "loading.h"
#include "memory_budget.h"
#include "saving.h"

#include <QFile>

using vips::VError;
using vips::VImage;

QString convertPhoto(const QString &src,
                     const QString &out,
                     const PhotoOptions &opts,
                     const std::atomic<bool> *stop)
{
    // libvips decodes while it writes: a picture that breaks off half-way has already begun
    // the output, and that file goes with the failure.
    bool writing = false;
    QString error;
    WarningWatch warnings;
    try {
        // Messages left from earlier jobs would open this one's error line.
        initVips();
        vips_error_clear();
        MemoryClaim claim;
        const VImage img = loadScaled(src, opts, &claim);
        if (stop && *stop)
            throw PhotoError(QStringLiteral("Stopped."));
        writing = true;
        const StopWatch watch(img, stop);
        saveImage(img, out, saveOptionsFor(opts));
        return {};
    } catch (const VError &e) {
        error = vipsMessage(e, warnings.lines());
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
    }
    if (writing)
        QFile::remove(out);
    return error.isEmpty() ? QStringLiteral("Unknown error.") : error;
}

QString photoErrorLine(const QString &error)
{
    return QStringLiteral("  ❌  Error: %1\n").arg(error);
}
