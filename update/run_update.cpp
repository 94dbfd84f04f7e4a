// The update run: question, database, the Card renumbering and the corrective
// statements, the load sequence and the closing step.
#include "update/run_update.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "base/error.h"
#include "datafiles/table_loader.h"
#include "update/commit_last.h"
#include "update/interruption.h"
#include "update/load_release.h"
#include "update/quillark_folder.h"
#include "update/release.h"

namespace quillark {
namespace {

std::string QuestionText(const ReleaseDescription& release) {
  return std::string("This procedure will load the cards for the \"") + release.name + "\" set " +
         "\r\n" + "to the Quillark database. " + "Do you wish to proceed?";
}

constexpr const char* kCannotOpenText =
    "Unable to open the Quillark database!  Please ensure that this\r\n"
    "program and the associated files are in the Quillark directory.\r\n"
    "Also ensure that the database is NOT currently open in Access.";

TypedValue Number(int32_t n) { return TypedValue::Int32(n); }

bool RenumberingIsDue(Recordset& card, const CardRenumbering& renumbering) {
  card.Seek("=", {TypedValue::Text(renumbering.series), TypedValue::Text(renumbering.title)});
  if (card.NoMatch()) return false;
  const std::optional<double> number = card.Fields("EncNbr").Value().AsNumber();
  return number && *number == renumbering.due_number;
}

// Every number the renumbering walks through must be there, or it would stop
// halfway with the table half renumbered.
bool RenumberingIsComplete(Recordset& card, const CardRenumbering& renumbering) {
  for (int32_t n = renumbering.first; n < renumbering.last; ++n) {
    card.Seek("=", {Number(n)});
    if (card.NoMatch()) return false;
  }
  return true;
}

void Renumber(Recordset& card, const CardRenumbering& renumbering) {
  for (int32_t n = renumbering.first; n <= renumbering.last; ++n) {
    card.Seek("=", {Number(n)});
    card.Edit();
    card.Fields("EncNbr").SetValue(Number(n - 1));
    card.Update();
  }
  card.Seek("=", {Number(renumbering.base)});
  card.Edit();
  card.Fields("EncNbr").SetValue(Number(renumbering.last));
  card.Update();
}

// The Card renumbering. Returns false when Card cannot be opened on its
// primary key (the configuration-problem message has then told the user).
bool CorrectCardNumbers(Database& database, Shell& shell, const CardRenumbering& renumbering) {
  std::optional<Recordset> card;
  const std::optional<Error> unusable = ContentFailureOf([&] {
    card.emplace(database.OpenRecordset("Card", RecordsetType::kTable));
    card->SetIndex("PrimaryKey");
  });
  if (unusable) {
    shell.desktop.Explain(database.path() + ": " + unusable->description());
    shell.desktop.ShowMessage(kConfigurationProblemText, TitleForTable("Card"), Buttons::kOk);
    return false;
  }
  if (RenumberingIsDue(*card, renumbering)) {
    card->SetIndex("EncNbr");
    // All or nothing: a renumbering cut short by a failure is undone. It
    // is the first thing the run writes, so the rollback undoes it alone.
    if (RenumberingIsComplete(*card, renumbering)) {
      try {
        Renumber(*card, renumbering);
      } catch (...) {
        database.Rollback();
        throw;
      }
    }
  }
  card->Close();
  return true;
}

// The corrective statements: each statement's own failure (a missing table
// or field, a Cycle row already there) is dropped.
void RunCorrectiveStatements(Database& database, const ReleaseDescription& release) {
  for (const char* statement : release.corrective_statements) {
    TryStatement([&] { database.Execute(statement); });
  }
}

// Drops everything the run stored, after a stop or a failure before the
// commit (a failed commit included, whose transaction SQLite may have
// given up already). Returns whether SQLite then reports the database
// settled at its state before the run (`Database::IsSettled`, whose read
// also restores the file when a commit failed at its last step), so that
// the run says "Nothing was changed" only when the database says so. A
// failure of the rollback itself is dropped: what the run says comes from
// that report.
bool RollBack(Database& database) {
  try {
    database.Rollback();
  } catch (const Error&) {
  }
  try {
    return database.IsSettled();
  } catch (const Error&) {
    return false;
  }
}

// What a stop before the commit leaves, by whether the rollback was
// confirmed.
std::string WhatIsLeft(bool rolled_back) {
  return rolled_back ? kNothingChanged
                     : "SQLite did not report the run's records dropped; every release file is "
                       "still here.";
}

// `error`, which cut the run short, saying what it leaves, from what
// `trace` saw and whether the rollback was confirmed. After the commit the
// deletion phase's errors already say what they leave.
Error TellWhatIsLeft(const Error& error, const RunTrace& trace, bool rolled_back) {
  if (trace.committed) return error;
  if (IsInterruption(error) && rolled_back) {
    return Error::Updater(error.number(),
                          "interrupted: nothing was changed; every release file is still here",
                          error.cause());
  }
  const std::string& said = error.description();
  return error.WithContext("", WithSentence(said, WhatIsLeft(rolled_back)).substr(said.size()));
}

}  // namespace

RunOutcome RunUpdate(Shell& shell) {
  const ReleaseDescription& release = ThisRelease();
  const std::string folder = shell.files.ApplicationFolder();
  const std::unique_ptr<FolderLock> lock = shell.files.LockFolder(folder);
  if (!lock) {
    // No box: the other updater's own is on the screen, and one box per
    // folder is all a collector should have to answer.
    shell.desktop.Explain("another Quillark Update is running in " + folder);
    return RunOutcome::kStopped;
  }
  const bool proceed =
      shell.desktop.ShowMessage(QuestionText(release), kWindowTitle, Buttons::kOkCancel);
  if (InterruptingSignal() != 0) {
    throw Error::Updater(error_number::kInterrupted,
                         "interrupted: nothing was changed; every release file is still here",
                         Cause::kEnvironment);
  }
  if (!proceed) return RunOutcome::kCancelled;

  const std::string path = DatabasePath(shell.files, folder);

  std::optional<Database> opened;
  try {
    opened.emplace(DBEngine::Get().OpenDatabase(path));
  } catch (const Error& error) {
    // The engine's own words name the path and the cause: no such file,
    // not a database, in use by another program, read-only.
    shell.desktop.Explain("cannot open the Quillark database in " + folder + " (" +
                          kDatabaseNames[0] + ", else " + kDatabaseNames[1] +
                          "): " + error.description() +
                          " If the Quillark folder is another, name it: quillark-update -C DIR");
    shell.desktop.ShowMessage(kCannotOpenText, kWindowTitle, Buttons::kOk);
    return RunOutcome::kStopped;
  }
  Database& database = *opened;
  RunTrace trace;
  InterruptibleFileSystem interruptible(shell.files);
  GiveWayFileSystem files(interruptible);
  HeldDesktop desktop(shell.desktop);
  Shell run{desktop, files};

  run.desktop.SetPointer(PointerShape::kBusy);

  bool loaded = false;
  try {
    if (CorrectCardNumbers(database, run, release.renumbering)) {
      RunCorrectiveStatements(database, release);
      loaded = LoadRelease(database, run, desktop, release, trace);
    }
  } catch (const Error& error) {
    if (trace.committed) throw;
    const bool rolled_back = RollBack(database);
    desktop.Release();
    throw TellWhatIsLeft(error, trace, rolled_back);
  } catch (const std::bad_alloc&) {
    if (trace.committed) throw;
    const bool rolled_back = RollBack(database);
    desktop.Release();
    throw Error::Updater(error_number::kOutOfMemory,
                         WithSentence("Out of memory", WhatIsLeft(rolled_back)),
                         Cause::kEnvironment);
  } catch (...) {
    if (!trace.committed) {
      RollBack(database);
      desktop.Release();
    }
    throw;
  }

  if (loaded) {
    // Everything was committed before the graphic moved: a failing close
    // loses nothing.
    try {
      database.Close();
    } catch (const Error&) {
    }
    return RunOutcome::kLoaded;
  }
  // A stop: its box comes after the rollback, with no lock held while it
  // waits, and its reason line says what the rollback left.
  desktop.AddToStopReason(WhatIsLeft(RollBack(database)));
  database.Close();
  desktop.Release();
  return RunOutcome::kStopped;
}

}  // namespace quillark
