#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QProcess;

// A part of a file played through ffplay, under the rules of every child: it dies with the
// program, and whoever stops it gives it the grace time.

// Called once, from the event loop, when the play ends: `notFound` when there is no ffplay to
// start; `soundFailure`, ffplay's line saying that no sound device could be opened (ffplay
// then still exits with 0).
using FfplayEnded = std::function<void(bool notFound, const QString &soundFailure)>;

// Starts ffplay (the one findFfplay finds for the configured ffmpeg) with `args` on `process`,
// which reads its output for whether the sound could be heard. `ended` is called only while
// `context` lives.
void startFfplay(QProcess *process,
                 QObject *context,
                 const QString &ffmpegConfigured,
                 const QStringList &args,
                 const FfplayEnded &ended);
