// The update run: question, database, the Card renumbering and the corrective
// statements, the load sequence and the closing step.
#include "update/run_update.h"

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "datafiles/table_loader.h"
#include "update/commit_first.h"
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

}  // namespace

RunOutcome RunUpdate(Shell& shell) {
  const ReleaseDescription& release = ThisRelease();
  if (!shell.desktop.ShowMessage(QuestionText(release), kWindowTitle, Buttons::kOkCancel)) {
    return RunOutcome::kCancelled;
  }

  const std::string folder = shell.files.ApplicationFolder();
  const std::string primary = ResolvePath(shell.files, folder, "Quillark.mdb");
  const std::string path = shell.files.IsOrdinaryFile(primary)
                               ? primary
                               : ResolvePath(shell.files, folder, "Quillark.mde");

  std::optional<Database> opened;
  try {
    opened.emplace(DBEngine::Get().OpenDatabase(path));
  } catch (const Error& error) {
    // The engine's own words name the path and the cause: no such file,
    // not a database, locked by another program, read-only.
    shell.desktop.Explain(error.description());
    shell.desktop.ShowMessage(kCannotOpenText, kWindowTitle, Buttons::kOk);
    return RunOutcome::kStopped;
  }
  Database& database = *opened;
  CommitFirstDesktop desktop(shell.desktop, database);
  CommitFirstFileSystem files(shell.files, database);
  Shell run{desktop, files};

  run.desktop.SetPointer(PointerShape::kBusy);

  bool loaded = false;
  try {
    if (CorrectCardNumbers(database, run, release.renumbering)) {
      RunCorrectiveStatements(database, release);
      loaded = LoadRelease(database, run, release);
    }
  } catch (...) {
    // Not handled here: the error goes on to the program's report, but what
    // was stored before it must not be lost with the process. When even
    // that commit fails, nothing of the run is kept, rather than whatever a
    // later close might manage to commit after the report.
    try {
      database.Commit();
    } catch (...) {
      try {
        database.Rollback();
      } catch (...) {
      }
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
  } else {
    database.Close();
  }
  return loaded ? RunOutcome::kLoaded : RunOutcome::kStopped;
}

}  // namespace quillark
