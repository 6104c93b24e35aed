// Photo figures: our engine as a whole process (this program's "convert") beside programs that
// do the same work, alternated round by round so that all see the same machine. Each side is
// timed from start to exit, best of 3; its processor time (all threads) and peak memory (the
// maximum resident size) are what /usr/bin/time reports, median of 3. time's own ~2 MiB is in
// the memory of both sides alike.
//
//   bench_photo source FILE [W H]    writes a W × H JPEG (Q 90; 6000 × 4000 unless given) that
//                                    compresses like a photo: soft shapes, a ramp, fine grain
//                                    and hard-edged bars
//   bench_photo source-raw FILE      the same picture, 6000 × 4000, as a camera RAW (DNG)
//   bench_photo jpeg SRC             SRC to a 1920 px wide JPEG (Q 85), beside `vips resize`,
//                                    Pillow and ImageMagick
//   bench_photo format FMT SRC       SRC to 1920 px wide in FMT (png, tiff, webp, bmp), beside
//                                    `vips resize` with the same save options
//   bench_photo raw FILE WIDTH       a camera RAW to a JPEG (Q 85) WIDTH px wide (0: full size),
//                                    beside LibRaw's dcraw_emu writing a full-size TIFF
//   bench_photo convert SRC OUT FMT WIDTH QUALITY
//                                    one conversion, then exit; WIDTH 0 keeps the size
//   bench_photo hostile              the hostile corpus of the tests (tests/hostile_photos.h)
//                                    converted to JPEG, photoThreads() side by side, as a
//                                    batch would; prints "files=… converted=… failed=…
//                                    peak_mib=…", the process's peak resident size
//
// Prints "ours_ms=… <other>_ms=… ours_cpu_ms=… <other>_cpu_ms=… ours_mib=… <other>_mib=…".
//
// Targets, read by people, never checked here: the 1920 px JPEG in at most 0.75× the processor
// time of `vips resize` and at most 0.9× its memory, and at least 2× as fast as Pillow; a
// 24-megapixel RAW to 1920 px in at most 0.5× the processor time and 0.8× the memory of
// dcraw_emu's full decode.

// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include "hostile_photos.h"

#include "core/photo/formats.h"
#include "core/photo/libraries.h"
#include "core/photo/memory_budget.h"
#include "core/photo/photo_convert.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

using vips::VImage;

namespace {

constexpr int ROUNDS = 3;
constexpr int WIDTH = 1920;
constexpr int QUALITY = 85;

struct Run
{
    double ms;
    double cpuMs; // user and system, the command's threads together
    double mib;
};

std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Runs a command to its end under /usr/bin/time, which reports the peak resident size of the
// command alone; the caller's own memory would count in a child it forked directly.
Run run(const std::vector<std::string> &command, const QString &timeFile)
{
    const std::string report = local(timeFile);
    std::vector<std::string> words = {"/usr/bin/time", "-q", "-f", "%U %S %M", "-o", report};
    words.insert(words.end(), command.begin(), command.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("can't start " + words[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()
                                                                - start)
                          .count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string text = "failed:";
        for (const std::string &word : command)
            text += ' ' + word;
        throw std::runtime_error(text);
    }
    QFile file(timeFile);
    file.open(QIODevice::ReadOnly);
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    if (fields.size() != 3)
        throw std::runtime_error("no report from /usr/bin/time");
    return {ms, (fields[0].toDouble() + fields[1].toDouble()) * 1e3, fields[2].toDouble() / 1024.0};
}

struct Side
{
    QString name;
    std::vector<std::string> command;
    QString out;
    std::vector<Run> runs = {};
};

// Each round runs every side once, in the same order; a side that leaves no output fails all.
void measure(std::vector<Side> &sides, const QTemporaryDir &dir)
{
    for (int round = 0; round < ROUNDS; ++round) {
        for (Side &side : sides) {
            QFile::remove(side.out);
            side.runs.push_back(run(side.command, dir.filePath(QStringLiteral("time.txt"))));
            if (QFileInfo(side.out).size() == 0)
                throw std::runtime_error(side.command[0] + " wrote no " + local(side.out));
        }
    }
    QString line;
    for (const Side &side : sides) {
        double best = 1e18;
        for (const Run &run : side.runs)
            best = std::min(best, run.ms);
        line += QStringLiteral("%1_ms=%2 ").arg(side.name).arg(best, 0, 'f', 0);
    }
    const auto median = [&line, &sides](const char *key, double Run::*field, int decimals) {
        for (const Side &side : sides) {
            std::vector<double> values;
            for (const Run &run : side.runs)
                values.push_back(run.*field);
            std::sort(values.begin(), values.end());
            line += QStringLiteral("%1_%2=%3 ")
                        .arg(side.name, QLatin1String(key))
                        .arg(values[values.size() / 2], 0, 'f', decimals);
        }
    };
    median("cpu_ms", &Run::cpuMs, 0);
    median("mib", &Run::mib, 1);
    std::printf("%s\n", qPrintable(line.trimmed()));
}

// Our side: this very program, converting once.
Side ours(const std::string &self, const QString &src, const QString &out, const char *fmt, int w)
{
    return {QStringLiteral("ours"),
            {self, "convert", local(src), local(out), fmt, std::to_string(w), std::to_string(QUALITY)},
            out};
}

int makeSource(const QString &path, int w, int h)
{
    photoLike(w, h).jpegsave(local(path).c_str(), VImage::option()->set("Q", 90));
    return 0;
}

// A camera RAW of the same picture: a 16-bit Bayer mosaic in a DNG.
int makeRaw(const QString &path, int w, int h)
{
    return writeDngOf(path, photoLike(w, h)) ? 0 : 1;
}

int convert(const QStringList &args)
{
    const std::optional<PhotoFormat> format = photoFormatNamed(args.at(4));
    if (!format) {
        std::fprintf(stderr, "Unknown output format \"%s\".\n", qPrintable(args.at(4)));
        return 1;
    }
    PhotoOptions opts;
    opts.outFmt = *format;
    const int w = args.at(5).toInt();
    opts.resize = w > 0 ? ResizeMode::Width : ResizeMode::None;
    opts.maxW = w;
    opts.quality = args.at(6).toInt();
    const QString error = convertPhoto(args.at(2), args.at(3), opts);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

// Every file of the corpus through the engine; the memory is the whole process's peak.
int hostile()
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    if (!root.mkpath(QStringLiteral("work")) || !root.mkpath(QStringLiteral("out")))
        return 1;
    const QList<HostilePhoto> corpus = hostilePhotos(QDir(root.filePath(QStringLiteral("work"))));
    QStringList sources;
    for (const HostilePhoto &photo : corpus) {
        const QString path = root.filePath(photo.name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(photo.bytes) != photo.bytes.size())
            return 1;
        sources << path;
    }
    std::atomic<int> failed = 0;
    QThreadPool pool;
    pool.setMaxThreadCount(photoThreads());
    for (int i = 0; i < sources.size(); ++i) {
        pool.start([&, i] {
            const QString out = root.filePath(QStringLiteral("out/%1.jpg").arg(i));
            if (!convertPhoto(sources.at(i), out, PhotoOptions()).isEmpty())
                ++failed;
            endPhotoThreadWork();
        });
    }
    pool.waitForDone();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("files=%lld converted=%lld failed=%d peak_mib=%.1f\n",
                qint64(sources.size()),
                qint64(sources.size()) - failed,
                int(failed),
                usage.ru_maxrss / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args += QFile::decodeName(argv[i]);
    if (args.size() == 7 && args.at(1) == u"convert")
        return convert(args);
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    if (args.size() == 3 && args.at(1) == u"source")
        return makeSource(args.at(2), 6000, 4000);
    if (args.size() == 5 && args.at(1) == u"source")
        return makeSource(args.at(2), args.at(3).toInt(), args.at(4).toInt());
    if (args.size() == 3 && args.at(1) == u"source-raw")
        return makeRaw(args.at(2), 6000, 4000);
    if (args.size() == 2 && args.at(1) == u"hostile")
        return hostile();

    const std::string self = local(QFileInfo(args.at(0)).absoluteFilePath());
    QTemporaryDir dir;
    const auto out = [&dir](const char *name) {
        return dir.filePath(QString::fromLatin1(name));
    };
    std::vector<Side> sides;
    if (args.size() == 3 && args.at(1) == u"jpeg") {
        const std::string src = local(args.at(2));
        sides.push_back(ours(self, args.at(2), out("ours.jpg"), "JPEG", WIDTH));
        sides.push_back({QStringLiteral("vips"),
                         {"/usr/bin/vips",
                          "resize",
                          src,
                          local(out("vips.jpg")) + "[Q=85,optimize_coding]",
                          "0.32"},
                         out("vips.jpg")});
        // Debian's own Python, which has Pillow; the first python3 on the search path may not.
        sides.push_back({QStringLiteral("pillow"),
                         {"/usr/bin/python3",
                          "-c",
                          "import sys\n"
                          "from PIL import Image\n"
                          "im = Image.open(sys.argv[1])\n"
                          "im = im.resize((1920, im.height * 1920 // im.width), Image.LANCZOS)\n"
                          "im.save(sys.argv[2], 'JPEG', quality=85, optimize=True)\n",
                          src,
                          local(out("pillow.jpg"))},
                         out("pillow.jpg")});
        // ImageMagick's own convert, not a wrapper that may come first on the search path.
        sides.push_back({QStringLiteral("magick"),
                         {"/usr/bin/convert",
                          src,
                          "-filter",
                          "Lanczos",
                          "-resize",
                          "1920x",
                          "-quality",
                          "85",
                          local(out("magick.jpg"))},
                         out("magick.jpg")});
    } else if (args.size() == 4 && args.at(1) == u"format") {
        const QString fmt = args.at(2);
        const std::string src = local(args.at(3));
        // The save options that our engine uses for the format. For .bmp the command line picks
        // libvips' ImageMagick saver, which ours names: `vips resize SRC out.bmp 0.32`.
        const std::map<QString, std::pair<const char *, const char *>> formats = {
            {QStringLiteral("png"), {"PNG", ""}},
            {QStringLiteral("tiff"), {"TIFF", "[compression=lzw]"}},
            {QStringLiteral("webp"), {"WebP", "[Q=85]"}},
            {QStringLiteral("bmp"), {"BMP", ""}},
        };
        const auto found = formats.find(fmt);
        if (found == formats.end())
            return 2;
        const QString ext = u'.' + fmt;
        sides.push_back(ours(self, args.at(3), out("ours") + ext, found->second.first, WIDTH));
        sides.push_back({QStringLiteral("vips"),
                         {"/usr/bin/vips",
                          "resize",
                          src,
                          local(out("vips") + ext) + found->second.second,
                          "0.32"},
                         out("vips") + ext});
    } else if (args.size() == 4 && args.at(1) == u"raw") {
        const std::string raw = local(args.at(2));
        sides.push_back(ours(self, args.at(2), out("ours.jpg"), "JPEG", args.at(3).toInt()));
        // Camera white balance as ours, 8-bit TIFF; -Z names the output.
        sides.push_back({QStringLiteral("dcraw_emu"),
                         {"/usr/bin/dcraw_emu", "-w", "-T", "-Z", local(out("dcraw_emu.tiff")), raw},
                         out("dcraw_emu.tiff")});
    } else {
        return 2;
    }
    try {
        measure(sides, dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
