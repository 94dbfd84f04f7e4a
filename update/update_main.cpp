// The update run: question, database, the Card renumbering and the corrective
// statements, the load sequence and the closing step.
#include "update/update_main.h"

#include <optional>

#include "datafiles/table_loader.h"
#include "shell/error.h"
#include "update/commit_first.h"

namespace quillark {
namespace {

constexpr const char* kTitle = "Quillark Update";

std::string QuestionText() {
  return std::string("This procedure will load the cards for the \"") + kReleaseName + "\" set " +
         "\r\n" + "to the Quillark database. " + "Do you wish to proceed?";
}

constexpr const char* kCannotOpenText =
    "Unable to open the Quillark database!  Please ensure that this\r\n"
    "program and the associated files are in the Quillark directory.\r\n"
    "Also ensure that the database is NOT currently open in Access.";

// The release's own corrections to earlier data, run in this order.
constexpr const char* kCorrectiveStatements[] = {
    "UPDATE Series SET LegalE = FALSE WHERE SeriesCD IN "
    "(\"5E\",\"IA\",\"HM\",\"AC\",\"MR\",\"VS\",\"WL\")",
    "UPDATE Series SET LegalS = FALSE WHERE SeriesCD IN "
    "(\"IV\",\"PS\",\"AP\",\"OD\",\"TO\",\"JU\")",
    "INSERT INTO Cycle VALUES (10,\"Mirrodin Cycle\")",
    "UPDATE Goal SET SortOrder = SortOrder + 100",
};

// Card numbers of the Onslaught cards the release renumbers: Ironfist
// Crusher was filed last at 38043 and every card from 38001 on one too high.
constexpr int32_t kFirstRenumbered = 38001;
constexpr int32_t kLastRenumbered = 38043;
constexpr int32_t kRenumberedBase = 38000;

TypedValue Number(int32_t n) { return TypedValue::Int32(n); }

bool RenumberingIsDue(Recordset& card) {
  card.Seek("=", {TypedValue::Text("ON"), TypedValue::Text("Ironfist Crusher")});
  if (card.NoMatch()) return false;
  const std::optional<double> number = card.Fields("EncNbr").Value().AsNumber();
  return number && *number == kLastRenumbered;
}

// Every number the renumbering walks through must be there, or it would stop
// halfway with the table half renumbered.
bool RenumberingIsComplete(Recordset& card) {
  for (int32_t n = kFirstRenumbered; n < kLastRenumbered; ++n) {
    card.Seek("=", {Number(n)});
    if (card.NoMatch()) return false;
  }
  return true;
}

void Renumber(Recordset& card) {
  for (int32_t n = kFirstRenumbered; n <= kLastRenumbered; ++n) {
    card.Seek("=", {Number(n)});
    card.Edit();
    card.Fields("EncNbr").SetValue(Number(n - 1));
    card.Update();
  }
  card.Seek("=", {Number(kRenumberedBase)});
  card.Edit();
  card.Fields("EncNbr").SetValue(Number(kLastRenumbered));
  card.Update();
}

// The Card renumbering. Returns false when Card cannot be opened on its
// primary key (the configuration-problem message has then told the user);
// `card` is left to end with the database in that case.
bool CorrectCardNumbers(Database& database, Shell& shell, std::optional<Recordset>& card) {
  const bool opened = TryStatement([&] {
    card.emplace(database.OpenRecordset("Card", RecordsetType::kTable));
    card->SetIndex("PrimaryKey");
  });
  if (!opened) {
    shell.desktop.ShowMessage(kConfigurationProblemText, std::string(kTitle) + ": Card",
                              Buttons::kOk);
    return false;
  }
  if (RenumberingIsDue(*card)) {
    card->SetIndex("EncNbr");
    // All or nothing: a renumbering cut short by a failure is undone. It
    // is the first thing the run writes, so the rollback undoes it alone.
    if (RenumberingIsComplete(*card)) {
      try {
        Renumber(*card);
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
void RunCorrectiveStatements(Database& database) {
  for (const char* statement : kCorrectiveStatements) {
    TryStatement([&] { database.Execute(statement); });
  }
}

}  // namespace

RunOutcome RunUpdate(Shell& shell) {
  if (!shell.desktop.ShowMessage(QuestionText(), kTitle, Buttons::kOkCancel)) {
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
  } catch (const Error&) {
    shell.desktop.ShowMessage(kCannotOpenText, kTitle, Buttons::kOk);
    return RunOutcome::kStopped;
  }
  Database& database = *opened;
  CommitFirstDesktop desktop(shell.desktop, database);
  CommitFirstFileSystem files(shell.files, database);
  Shell run{desktop, files};

  run.desktop.SetPointer(PointerShape::kBusy);

  std::optional<Recordset> card;
  bool loaded = false;
  try {
    if (CorrectCardNumbers(database, run, card)) {
      RunCorrectiveStatements(database);
      loaded = LoadRelease(database, run);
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

int ExitStatus(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kLoaded:
      return 0;
    case RunOutcome::kCancelled:
      return 3;
    case RunOutcome::kStopped:
      return 4;
  }
  return 1;
}

}  // namespace quillark
