#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

namespace vips {
class VError;
class VImage;
} // namespace vips

// The image libraries: which decoders this build has, libvips started once with only the
// loaders of the program's formats, and what libvips says (its warnings and errors) turned into
// the job's words.

// Which decoders this build has. Both are linked in ours; the setter lets tests see the
// program as a build without one of them.
struct PhotoLibraries
{
    bool raw = true;
    bool image = true;
};
PhotoLibraries photoLibraries();
void setPhotoLibraries(PhotoLibraries libraries);

// Install hints for the notices and the "Missing library" box.
QString rawDecoderMissingLine();
QString imageLibraryMissingLine();
QString missingLibraryBoxText();

// Starts libvips once per program, with every loader blocked but those of the program's
// formats and no cache. Throws PhotoError when it can't start.
void initVips();

// Refuses a file that no loader of the program's formats reads, naming the format it holds,
// before any loader reads more than its first bytes. `name` is the path as the system spells
// it. Throws PhotoError.
void checkLoader(const QString &path, const QByteArray &name);

// libvips reports several lines, the most telling first; one log line takes them all. Its
// buffer serves the whole process and only grows, so it is emptied once read. Some loaders
// (libpng's) fail with nothing there and say why only in warnings: then those are the text.
QString vipsMessage(const vips::VError &e, const QStringList &warnings = {});

// The warnings that libvips gives on this thread while the watch lives.
class WarningWatch
{
public:
    WarningWatch();
    ~WarningWatch();
    WarningWatch(const WarningWatch &) = delete;
    WarningWatch &operator=(const WarningWatch &) = delete;

    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
    QStringList *m_outer;
};

// While it lives, the computation of `img` and of the images made from it (the saver's) stops
// soon after *stop turns true, failing as any error does: libvips reports its work area by area
// (about 128 × 128 pixels) and each report looks at the flag.
class StopWatch
{
public:
    StopWatch(const vips::VImage &img, const std::atomic<bool> *stop);
    ~StopWatch();
    StopWatch(const StopWatch &) = delete;
    StopWatch &operator=(const StopWatch &) = delete;

private:
    void *m_image = nullptr;
    unsigned long m_handler = 0;
};

// Frees what the image library keeps for the calling thread; a pool thread calls it after each
// photo, so an idle thread holds no picture buffers.
void endPhotoThreadWork();
