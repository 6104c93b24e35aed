#pragma once

#include <QString>

// A note, in the user's cache folder, of the temporary outputs that each running instance of
// the program makes, so that the files an instance which died (killed, power lost) left behind
// are found and removed by the next one. A file that a running instance still writes is never
// touched: each note names its instance by process and start time.

// The folder of the notes.
QString tempJournalFolder();
// Notes one temporary file of this instance.
void noteTempFile(const QString &path);
// Removes this instance's note: on a clean exit its temporary files are gone.
void closeTempJournal();
// Removes the temporary files noted by instances that no longer run, and their notes. Returns
// how many files went.
int removeOrphanedTempFiles();

// This instance's note stays open while the object lives, and goes with it.
class TempJournal
{
public:
    TempJournal() = default;
    ~TempJournal() { closeTempJournal(); }
    TempJournal(const TempJournal &) = delete;
    TempJournal &operator=(const TempJournal &) = delete;
};
