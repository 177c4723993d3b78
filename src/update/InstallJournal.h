#pragma once
// The install journal of a program update: what rdx-restart is about to move
// into the program folder, written (and flushed to disk) before the first file
// moves, so that an update cut short (a killed process, a power failure) can
// be finished or undone by whoever starts next: rdx-restart or the program.
//
// Everything of an install lives in the work folder ".rdx-install" inside the
// program folder, so that every move is a rename within one file system:
//   .rdx-install/journal   the journal (JSON, below)
//   .rdx-install/new/...   the unpacked new files (the sources)
//   .rdx-install/old/N     the originals moved aside (the backups)
// Each entry names, relative to the program folder, its target, its source and
// the place of the original ("" when the target did not exist). An entry is
// applied in two renames: target -> backup, then source -> target; so an
// entry is done exactly when its source is gone.
//
// Recovery: when every source not yet moved still exists the install is
// finished (the new version stays), otherwise it is rolled back (every
// original back, every new file removed, the folders it made removed). Either
// way the program folder is afterwards wholly the old or wholly the new
// version, never a mix. An installer at work holds an exclusive lock on the
// program folder; recovery leaves the folder alone while the lock is held.

#include <QList>
#include <QString>
#include <QStringList>

inline const QString kInstallWorkFolder = QStringLiteral(".rdx-install");
// The environment variable through which rdx-restart tells the program it
// starts where to write its ready mark (see MarkProgramStarted).
inline const char kReadyMarkVariable[] = "RDX_READY_MARK";

struct TInstallEntry {
  QString Target;  // relative to the program folder
  QString Source;  // the unpacked new file, relative to the program folder
  QString Backup;  // where the original is kept; empty: there was none
};

struct TInstallJournal {
  QList<TInstallEntry> Entries;
  QStringList CreatedDirs;  // folders the install makes, parents first
};

// The work folder of installs in `programDir`.
QString InstallWorkDir(const QString& programDir);

// An exclusive lock on the program folder (flock on the folder itself, freed
// by the system when the holder dies, not inherited by started programs).
class TInstallLock {
 public:
  explicit TInstallLock(const QString& programDir);
  ~TInstallLock();
  TInstallLock(const TInstallLock&) = delete;
  TInstallLock& operator=(const TInstallLock&) = delete;
  // True when the lock is ours now; false when another process holds it (or
  // the folder cannot be opened).
  bool TryLock();
  bool Locked() const { return fd_ >= 0 && locked_; }

 private:
  QString dir_;
  int fd_ = -1;
  bool locked_ = false;
};

// Writes the journal whole (beside and renamed) and flushes it and its folder
// to disk. False with the reason in `error`.
bool WriteInstallJournal(const QString& programDir, const TInstallJournal& journal, QString* error);
// Reads the journal; false when there is none (`error` empty) or it cannot be
// read or is not a journal of ours (a path leaving the program folder too).
bool ReadInstallJournal(const QString& programDir, TInstallJournal* journal, QString* error);

// Applies one entry (idempotent: a half-applied entry is completed). False
// with the reason in `error`; the entry is then left so that a roll-back can
// undo it.
bool ApplyInstallEntry(const QString& programDir, const TInstallEntry& entry, QString* error);
// Puts every original back and removes every new file and made folder, latest
// entry first. Problems (a file that could not be put back) go to `problems`;
// true when there were none.
bool RollBackInstall(const QString& programDir, const TInstallJournal& journal, QStringList* problems);
// True when every entry is done or its source still exists.
bool CanFinishInstall(const QString& programDir, const TInstallJournal& journal);
// Removes the journal (first, flushed) and then the whole work folder.
void RemoveInstallWork(const QString& programDir);

enum class TInstallRecovery {
  Nothing,     // no interrupted install
  Busy,        // an installer is at work right now: left alone
  Finished,    // the interrupted install was completed: the new version is in place
  RolledBack,  // the interrupted install was undone: the old version is back
  Failed,      // neither could be done completely (the reasons are logged)
};

// Finishes or rolls back an interrupted install of `programDir`, taking the
// install lock for the time. Writes a line into the update log
// ("rdx-restart.log") and to stderr, and returns the text for the user in
// `message` (empty for Nothing and Busy).
TInstallRecovery RecoverInterruptedInstall(const QString& programDir, QString* message);
// The same for a caller that already holds the install lock.
TInstallRecovery RecoverInterruptedInstallLocked(const QString& programDir, QString* message);
// The text of the last recovery done in this process (for the main window);
// empty when there was none.
QString InstallRecoveryMessage();

// Writes the ready mark named by RDX_READY_MARK, when set, and unsets the
// variable so that programs started later do not inherit it. The program
// calls it once its start-up is done.
void MarkProgramStarted();

// Appends a dated line to the update log of the program folder.
void AppendUpdateLog(const QString& programDir, const QString& text);
