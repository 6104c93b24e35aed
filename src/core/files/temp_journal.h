#pragma once

#include <QLatin1String>
#include <QString>

// A note, in the user's cache folder, of the temporary outputs and folders that each running
// instance of the program makes, so that what an instance which died (killed, power lost) left
// behind is found and removed by the next one. A file that a running instance still writes is
// never touched: each note names its instance by process and start time, and by the boot and
// the process namespace it runs in, since a home may be shared by machines and containers whose
// processes this one can't see.

// How the folders of x264's statistics that size-limited encodes make, directly in the
// temporary folder, are named.
constexpr QLatin1String PASS_FOLDER_PREFIX("kettlereel-passes-");

// The folder of the notes.
QString tempJournalFolder();
// Notes one temporary file of this instance.
void noteTempFile(const QString &path);
// Notes one folder of passes (PASS_FOLDER_PREFIX) of this instance.
void noteTempFolder(const QString &path);
// Closes this instance's note, and removes it once nothing it names is left; while a file is
// still there (a photo still being written at exit), the note stays for the next start.
void closeTempJournal();
// Removes the temporary files and folders noted by instances that no longer run, and their
// notes. A note from another boot or process namespace, or from an older version that didn't
// say where it ran, can't be judged: it is cleared only once unwritten for a day. Returns how
// many files and folders went.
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
