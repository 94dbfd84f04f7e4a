// The update run: question, database, the Card renumbering and the corrective
// statements, the load sequence and the closing step.
#include "update/run_update.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "datafiles/table_loader.h"
#include "update/commit_first.h"
#include "update/interruption.h"
#include "update/load_release.h"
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

// Settles the database after a failure that cuts the run short: an
// interruption rolls back what is not committed; any other failure keeps
// what was stored, as a run without transactions would, or, when even
// that commit fails, nothing since the last commit. Returns whether what
// the run stored is now committed, as the database reported it.
bool SettleCutShort(Database& database, bool interrupted) {
  if (!interrupted) {
    try {
      database.Commit();
      return true;
    } catch (...) {
    }
  }
  try {
    database.Rollback();
  } catch (...) {
    // Closing without a commit drops the transaction all the same.
  }
  return false;
}

// `error`, which cut the run short, saying what it leaves, from what
// `trace` saw and whether the database `kept` what the run stored. The
// deletion phase's errors already name the files they leave.
Error TellWhatIsLeft(const Error& error, const RunTrace& trace, bool kept) {
  if (trace.deletions_begun) return error;
  if (IsInterruption(error)) {
    if (!trace.committed) {
      return Error::Updater(error.number(),
                            "interrupted: nothing was changed; every release file is still here",
                            error.cause());
    }
    return error.WithContext("",
                             ": the database keeps what the run stored up to its last commit; "
                             "every release file is still here");
  }
  if (kept) {
    return error.WithContext("",
                             " The database keeps what the run stored before this; every "
                             "release file is still here.");
  }
  if (!trace.committed) {
    return error.WithContext("",
                             " Nothing was changed: the database is as it was before the run, "
                             "and every release file is still here.");
  }
  return error.WithContext("",
                           " The database keeps what the run stored up to its last commit; "
                           "every release file is still here.");
}

}  // namespace

RunOutcome RunUpdate(Shell& shell) {
  const ReleaseDescription& release = ThisRelease();
  const std::string folder = shell.files.ApplicationFolder();
  const std::unique_ptr<FolderLock> lock = shell.files.LockFolder(folder);
  if (!lock) {
    shell.desktop.Explain("another Quillark Update is running in " + folder);
    shell.desktop.ShowMessage(kCannotOpenText, kWindowTitle, Buttons::kOk);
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

  const std::string primary = ResolvePath(shell.files, folder, "Quillark.mdb");
  const std::string path = shell.files.IsOrdinaryFile(primary)
                               ? primary
                               : ResolvePath(shell.files, folder, "Quillark.mde");

  std::optional<Database> opened;
  try {
    opened.emplace(DBEngine::Get().OpenDatabase(path));
  } catch (const Error& error) {
    // The engine's own words name the path and the cause: no such file,
    // not a database, in use by another program, read-only.
    shell.desktop.Explain("cannot open the Quillark database in " + folder +
                          " (Quillark.mdb, else Quillark.mde): " + error.description() +
                          " If the Quillark folder is another, name it: quillark-update -C DIR");
    shell.desktop.ShowMessage(kCannotOpenText, kWindowTitle, Buttons::kOk);
    return RunOutcome::kStopped;
  }
  Database& database = *opened;
  RunTrace trace;
  InterruptibleFileSystem interruptible(shell.files);
  CommitFirstDesktop desktop(shell.desktop, database, trace);
  CommitFirstFileSystem files(interruptible, database, trace);
  Shell run{desktop, files};

  run.desktop.SetPointer(PointerShape::kBusy);

  bool loaded = false;
  try {
    if (CorrectCardNumbers(database, run, release.renumbering)) {
      RunCorrectiveStatements(database, release);
      loaded = LoadRelease(database, run, release, trace);
    }
  } catch (const Error& error) {
    const bool kept = SettleCutShort(database, IsInterruption(error));
    throw TellWhatIsLeft(error, trace, kept);
  } catch (...) {
    SettleCutShort(database, false);
    throw;
  }

  if (loaded) {
    // Everything was committed before the graphic moved: a failing close
    // loses nothing.
    try {
      database.Close();
    } catch (const Error&) {
    }
  } else {
    database.Close();
  }
  return loaded ? RunOutcome::kLoaded : RunOutcome::kStopped;
}

}  // namespace quillark
