#pragma once

#include <QByteArray>
#include <QString>

// What made each output: a small record in the user's cache, one file per output path, so a
// later batch with "Skip files already done" counts an output as done only when it was made
// with the settings the tab would use now, and is still the file that was made then.

// The folder of the records: $XDG_CACHE_HOME/kettlereel/outputs (~/.cache when unset).
QString outputRecordsFolder();

// The key of a tab's recipe (the canonical text of the form's values that shape its outputs),
// as records hold it.
QByteArray recipeKey(const QString &recipe);

// Records `output`, as it stands now, as made with the recipe of `key`, over any earlier record
// of the same path. False when the output or the cache can't be reached.
bool recordOutput(const QString &output, const QByteArray &key);

// Whether `output` is recorded as made with the recipe of `key`, and still has the size and
// modification time it had then. One look at the output and one small read per call; no
// record (an output of another program, or of an older version of this one) says no.
bool isRecordedWith(const QString &output, const QByteArray &key);

// Whether `output` is the job of `source` done before with the recipe of `key`: up to date
// (isUpToDate, `numbered` as there) and recorded with that recipe. Never with an empty key.
bool isDoneWith(const QString &output, const QString &source, bool numbered, const QByteArray &key);
