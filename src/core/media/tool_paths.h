#pragma once

#include <QString>

// Which program file runs for a configured tool. The Settings check and the jobs ask the same
// functions, so "found" there means the jobs run that very file.

// The folder of a packaged build that carries ffmpeg and ffprobe: the executable's own folder
// in a build configured with KETTLEREEL_PACKAGED, empty otherwise.
QString bundleDir();

// The executable file that a configured tool names: a path (it holds a "/") as it stands,
// when it names an executable file; a bare name in the bundle folder first (packaged builds,
// also with ".exe"), then on the search path. Empty when there is no such file.
QString findTool(const QString &configured, const QString &bundle = bundleDir());
// What a job starts: the file findTool finds, else the configured text itself, whose start
// then fails with the system's own reason.
QString toolProgram(const QString &configured, const QString &bundle = bundleDir());
// ffplay: beside a configured ffmpeg path, else as findTool finds "ffplay" (the bundle folder,
// then the search path). Empty when there is none.
QString findFfplay(const QString &ffmpegConfigured, const QString &bundle = bundleDir());
// The reader program that goes with a configured ffprobe: for a path, the reader in the same
// folder; for a bare name, the program's own (beside the executable, in the build, or where
// the package installs it). Empty when there is none: ffprobe is used.
QString readerProgram(const QString &ffprobeConfigured);
