#pragma once

// Helpers for the tab tests: a recorder for message boxes, clips made by real ffmpeg, what
// ffprobe says about an output, and a look at a folder's hidden temporary files.

#include "clip_support.h"
#include "core/files/output_record.h"
#include "core/jobs/batch_runner.h"
#include "core/prefs.h"
#include "tabs/batch_tab.h"
#include "test_support.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <type_traits>

// The tests write and read preferences files as JSON, with their keys in order.
using Json = nlohmann::ordered_json;

// Records every message box instead of showing it, and gives the chosen answer.
class BoxRecorder
{
public:
    struct Box
    {
        BoxKind kind;
        QString title;
        QString text;
    };

    BoxRecorder()
    {
        setMessageBoxHook([this](BoxKind kind, const QString &title, const QString &text) {
            boxes.append({kind, title, text});
            return answer;
        });
    }
    ~BoxRecorder() { setMessageBoxHook({}); }

    QList<Box> boxes;
    bool answer = true;
};

// A clip of `seconds` seconds at the given size, with a tone unless `audio_codec` is empty.
inline bool makeClip(const QString &path,
                     double seconds = 1,
                     const QString &size = QStringLiteral("160x120"),
                     const QString &audioCodec = QStringLiteral("aac"),
                     const QStringList &videoCodec = {QStringLiteral("-c:v"),
                                                      QStringLiteral("libx264"),
                                                      QStringLiteral("-preset"),
                                                      QStringLiteral("ultrafast"),
                                                      QStringLiteral("-pix_fmt"),
                                                      QStringLiteral("yuv420p")})
{
    const QString duration = QString::number(seconds);
    QStringList args = {QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("testsrc2=size=%1:rate=25:duration=%2").arg(size, duration)};
    if (!audioCodec.isEmpty())
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(duration)
             << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-c:a")
             << audioCodec;
    return runFfmpeg(args + videoCodec + QStringList{path});
}

// Files that a job may have left behind under a temporary name.
inline QStringList tempFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".kettlereel-*")}, QDir::Files | QDir::Hidden);
}

// Every file below `root` (hidden ones too, links not followed), by its path below the root,
// with its modification time: what a run wrote, and whether a later one touched it.
inline QMap<QString, QDateTime> treeFiles(const QString &root)
{
    QMap<QString, QDateTime> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (!info.isSymLink())
            files.insert(info.filePath().mid(root.size() + 1), info.lastModified());
    }
    return files;
}

// One tab on the screen with its own preferences file (holding `stored`) and a record of its
// status texts. No test may leave a child process behind it.
template<typename T>
struct TabHarness
{
    QTemporaryDir dir;
    QString prefsPath = dir.filePath(QStringLiteral("prefs.json"));
    Prefs prefs;
    QStringList statuses;
    std::unique_ptr<T> tab;

    // Without stored values there is no preferences file at all.
    explicit TabHarness(const Json &stored = Json::object())
        : prefs(storedIn(prefsPath, stored))
    {
        if constexpr (!std::is_abstract_v<T>)
            make<T>();
    }
    ~TabHarness()
    {
        tab.reset();
        QTRY_VERIFY_WITH_TIMEOUT(childPids().isEmpty(), 10000);
    }

    template<typename Concrete>
    void make()
    {
        tab = std::make_unique<Concrete>(nullptr, prefs, COLOURS, [this](const QString &text) {
            statuses << text;
        });
        tab->resize(900, 700);
        tab->show();
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString log() const { return tab->log()->text(); }
    // What the preferences file holds now.
    Json saved() const { return Json::parse(readFile(prefsPath).toStdString()); }

private:
    static QString storedIn(const QString &path, const Json &stored)
    {
        if (!stored.empty())
            writeFile(path, QByteArray::fromStdString(stored.dump()));
        return path;
    }
};

// The length of a media file as ffprobe reports it, in seconds.
inline double durationOf(const QString &path)
{
    return probe(path)
        .value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("duration"))
        .toString()
        .toDouble();
}

// A result line as the log shows it for a file done: the line, then the output's name and the
// sizes of the two files as they stand.
inline QString doneLines(const QString &result, const QString &source, const QString &output)
{
    JobOutcome outcome{source, output, true, {}, {}};
    outcome.sourceBytes = QFileInfo(source).size();
    outcome.outputBytes = QFileInfo(output).size();
    return withSizesLine(result, outcome);
}

// The counts of an outcome, without the sizes that follow them ("3 files done · 2 MB → 1 MB").
inline QString outcomeCounts(const QString &outcome)
{
    return outcome.section(QStringLiteral(" · "), 0, 0);
}

// Idle: Start enabled, Cancel disabled and the busy bar stopped.
// Records `output` as the tab would make it with its form as it stands: an output of an earlier
// run, to be skipped as done.
inline bool recordAsMade(const BatchTab &tab, const QString &output)
{
    return recordOutput(output, recipeKey(tab.recipe()));
}

inline bool isIdle(const BatchTab &tab)
{
    return !tab.isRunning() && tab.startButton()->isEnabled() && !tab.cancelButton()->isEnabled()
           && !tab.progressBar()->isBusy();
}

inline void click(QAbstractButton *button)
{
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Does `then` once, as soon as the tab's next batch has its first job under way, right as the
// runner says so: the jobs that start at once have their options, the ones after them not yet.
// A batch of a folder begins only after its scan, so a change "during the batch" waits for this.
inline void whenFirstJobStarts(BatchTab &tab, std::function<void()> then)
{
    QObject::connect(
        tab.runner(),
        &BatchRunner::jobStarted,
        &tab,
        [then = std::move(then)] { then(); },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
}

// Starts the tab on one file and waits until it is idle again.
inline void runSingle(BatchTab &tab, const QString &source, int timeoutMs = 60000)
{
    tab.modeButton(SourceMode::Single)->setChecked(true);
    tab.filePicker()->set(source);
    click(tab.startButton());
    QTRY_VERIFY_WITH_TIMEOUT(isIdle(tab), timeoutMs);
}
