// Which image libraries the build has; libvips started with the program's loaders only.

// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include <vips/vips8>

#include "libraries.h"

#include "photo_types.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <mutex>

using vips::VError;

namespace {

PhotoLibraries g_libraries;

// The libvips loaders of the formats that the program takes (BMP comes through ImageMagick's).
// Every other loader is blocked: a file of any other kind, whatever its name, could otherwise
// be an SVG, PDF, GIF or text file that asks for gigabytes from a few bytes.
constexpr const char *ALLOWED_LOADERS[] = {
    "VipsForeignLoadJpeg",
    "VipsForeignLoadPng",
    "VipsForeignLoadTiff",
    "VipsForeignLoadWebp",
    "VipsForeignLoadHeif",
    "VipsForeignLoadMagick",
};

// libvips' warnings on a thread that is watching them go to its list instead of the terminal.
thread_local QStringList *g_threadWarnings = nullptr;

void noteWarning(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data)
{
    if (g_threadWarnings && (level & G_LOG_LEVEL_WARNING))
        g_threadWarnings->append(QString::fromUtf8(message).trimmed());
    else
        g_log_default_handler(domain, level, message, data);
}

// The name libvips' loader gives the format it reads ("gifload" gives "GIF").
QString loaderFormat(GType type)
{
    auto *objectClass = static_cast<VipsObjectClass *>(g_type_class_ref(type));
    QString name = QString::fromUtf8(objectClass->nickname);
    g_type_class_unref(objectClass);
    name = name.section(u'_', 0, 0);
    if (name.endsWith(QLatin1String("load")))
        name.chop(4);
    return name.toUpper();
}

} // namespace

WarningWatch::WarningWatch()
    : m_outer(g_threadWarnings)
{
    g_threadWarnings = &m_lines;
}

WarningWatch::~WarningWatch()
{
    g_threadWarnings = m_outer;
}

PhotoLibraries photoLibraries()
{
    return g_libraries;
}

void setPhotoLibraries(PhotoLibraries libraries)
{
    g_libraries = libraries;
}

QString rawDecoderMissingLine()
{
    return QStringLiteral("LibRaw (the RAW decoder) — needed for NEF/RAW files.  "
                          "Install:  sudo apt install libraw20");
}

QString imageLibraryMissingLine()
{
    return QStringLiteral("libvips (the image library) — needed for all photo conversion.  "
                          "Install:  sudo apt install libvips42");
}

QString missingLibraryBoxText()
{
    return QStringLiteral("The image library (libvips) is not installed.\n\n"
                          "Install it with:  sudo apt install libvips42\n"
                          "then restart Kettlereel.");
}

void initVips()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (vips_init("kettlereel") != 0)
            throw PhotoError(QStringLiteral("The image library could not start."));
        // Each job reads its files once. A cache would only keep them open and could hand out
        // an old picture for a file that has changed on disk since.
        vips_cache_set_max(0);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char *loader : ALLOWED_LOADERS)
            vips_operation_block_set(loader, FALSE);
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, noteWarning, nullptr);
    });
}

void checkLoader(const QString &path, const QByteArray &name)
{
    const char *found = vips_foreign_find_load((name + "[]").constData());
    if (!found) {
        // The "[]" that keeps brackets in the name from being read as options is no part of it.
        throw PhotoError(vipsMessage(VError()).replace(QLatin1String("[]\""), QLatin1String("\"")));
    }
    const GType type = g_type_from_name(found);
    const auto is = [type](const char *loader) {
        return g_type_is_a(type, g_type_from_name(loader));
    };
    if (is("VipsForeignLoadMagick")) {
        // ImageMagick reads hundreds of formats; of them the program takes BMP only.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.read(2) != "BM")
            throw PhotoError(QStringLiteral("The file is not a photo in a format this program "
                                            "takes (JPEG, PNG, TIFF, WebP, BMP, HEIC or camera "
                                            "RAW)."));
        return;
    }
    if (std::none_of(std::begin(ALLOWED_LOADERS), std::end(ALLOWED_LOADERS), is))
        throw PhotoError(QStringLiteral("The file holds %1 data, not a photo in a format this "
                                        "program takes (JPEG, PNG, TIFF, WebP, BMP, HEIC or "
                                        "camera RAW).")
                             .arg(loaderFormat(type)));
}

QString vipsMessage(const VError &e, const QStringList &warnings)
{
    vips_error_clear();
    QStringList lines = QString::fromUtf8(e.what()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        lines = warnings;
    for (QString &line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    lines.removeDuplicates();
    return lines.isEmpty() ? QStringLiteral("The image library failed.") : lines.join(u"; ");
}

namespace {

void onEval(VipsImage *image, VipsProgress *, gpointer stop)
{
    if (static_cast<const std::atomic<bool> *>(stop)->load())
        vips_image_set_kill(image, TRUE);
}

} // namespace

StopWatch::StopWatch(const vips::VImage &img, const std::atomic<bool> *stop)
{
    if (!stop)
        return;
    VipsImage *image = img.get_image();
    vips_image_set_progress(image, TRUE);
    m_image = g_object_ref(image);
    m_handler = g_signal_connect(image,
                                 "eval",
                                 G_CALLBACK(onEval),
                                 const_cast<std::atomic<bool> *>(stop));
}

StopWatch::~StopWatch()
{
    if (!m_image)
        return;
    g_signal_handler_disconnect(m_image, m_handler);
    g_object_unref(m_image);
}

void endPhotoThreadWork()
{
    vips_thread_shutdown();
}
