/*
 * Starts ffplay on a given process and listens to its output for word on whether the sound could
 * be heard. Chunks of output pass through a line splitter into the sound reader, whose verdict
 * goes to the callback when the child finishes; a child that can't be started is reported from the
 * error signal instead.
 */
#include "ffplay.h"

#include "core/jobs/child_process.h"
#include "ffmpeg_runner.h"
#include "ringtone.h"
#include "tool_paths.h"

#include <QProcess>

#include <memory>

void startFfplay(QProcess *process,
                 QObject *context,
                 const QString &ffmpegConfigured,
                 const QStringList &args,
                 const FfplayEnded &ended)
{
    const QString found = findFfplay(ffmpegConfigured);
    // Without one the start fails, and the failure says so.
    const QString program = found.isEmpty() ? QStringLiteral("ffplay") : found;
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    dieWithParent(process);
    struct Output
    {
        LineSplitter lines;
        FfplaySound sound;
    };
    // Held by the slots below, so that a half-read line and the verdict outlive this function.
    const auto output = std::make_shared<Output>();
    const auto read = [process, output] {
        output->lines.feed(process->readAllStandardOutput(),
                           [&output](const QString &line) { output->sound.feed(line); });
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, context, read);
    QObject::connect(process, &QProcess::finished, context, [output, read, ended] {
        // Output still waiting when the child ends must be read, and an unbroken last line
        // flushed, before the verdict is taken.
        read();
        output->lines.finish([&output](const QString &line) { output->sound.feed(line); });
        ended(false, output->sound.failure());
    });
    QObject::connect(process,
                     &QProcess::errorOccurred,
                     context,
                     [process, ended, notFound = found.isEmpty()](QProcess::ProcessError e) {
                         // A crash is followed by finished(), a failed start is not: reporting
                         // other errors here would call `ended` twice.
                         if (e != QProcess::FailedToStart)
                             return;
                         if (!notFound)
                             qWarning("ffplay: %s", qPrintable(process->errorString()));
                         ended(notFound, {});
                     });
    process->start(program, args);
}
