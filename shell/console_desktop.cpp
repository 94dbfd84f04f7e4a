// The console desktop. A box is written to standard output as
//
//   === <title> ===
//   <each line of the text, as it stands>
//   [OK]                      (OK only)
//   [OK] [Cancel] >           (OK and Cancel: the answer is read here)
//
// An OK/Cancel box reads one line: empty, "ok", "o", "yes" or "y" is OK;
// "cancel", "c", "no", "n" or the end of input is Cancel (any case, blanks
// trimmed); anything else asks again. On a terminal, what was typed before
// the box appeared is discarded first. Where the answer is not echoed (the
// input or the output is not a terminal), a newline is written after it to
// end the line. When standard input is a terminal and standard output is
// not (`quillark-update > log`), each box goes to that terminal as well, so
// that the person asked sees the question.
//
// Progress is one line on standard error, rewritten in place, and only when
// standard error is a terminal:
//
//   Loading Card: 41% (412,000 rows)
//
// It is cleared before the next box, so the boxes on standard output (the
// transcript of a run) never meet it.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>

#include "base/letter_case.h"
#include "shell/descriptor.h"
#include "shell/desktop.h"

namespace quillark {
namespace {

enum class Answer { kOk, kCancel, kUnknown };

Answer Interpret(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  const size_t last = line.find_last_not_of(" \t\r");
  const std::string word = first == std::string::npos ? "" : line.substr(first, last - first + 1);
  const auto is_one_of = [&word](std::initializer_list<const char*> answers) {
    for (const char* answer : answers) {
      if (EqualsIgnoringCase(word, answer)) return true;
    }
    return false;
  };
  if (is_one_of({"", "ok", "o", "yes", "y"})) return Answer::kOk;
  if (is_one_of({"cancel", "c", "no", "n"})) return Answer::kCancel;
  return Answer::kUnknown;
}

// Drops what was typed on the terminal before the box is shown (an Enter
// pressed twice while something built, say), so that only a key pressed
// after it appears answers it. It runs before the box is written, never
// after, so that no key pressed once the box is there can be lost.
void DiscardTypedAhead() { ::tcflush(STDIN_FILENO, TCIFLUSH); }

// The terminal of the person who answers, when standard input is a
// terminal and standard output is not (`quillark-update > log`): the boxes
// go to the log as always, and to that terminal too, or the person asked
// would face a blank screen waiting for an answer. -1 otherwise.
int AnsweringTerminal() {
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) == 1) return -1;
  if (const char* name = ::ttyname(STDIN_FILENO)) {
    const int terminal = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0) return terminal;
  }
  return ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

class ConsoleDesktop : public Desktop {
 public:
  bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) override {
    EndProgress();
    const bool interactive = ::isatty(STDIN_FILENO) == 1;
    // What was typed is echoed on the terminal, not in a file or pipe:
    // there a newline ends the answer's line.
    const bool echoed = interactive && ::isatty(STDOUT_FILENO) == 1;
    if (interactive) DiscardTypedAhead();
    std::string box = "=== " + title + " ===\n";
    size_t start = 0;
    for (;;) {
      const size_t end = text.find("\r\n", start);
      box += text.substr(start, end - start) + '\n';
      if (end == std::string::npos) break;
      start = end + 2;
    }
    if (buttons == Buttons::kOk) {
      Show(box + "[OK]");
      if (!interactive) {
        std::cout << std::endl;
        return true;
      }
      std::string ignored;
      const bool got = static_cast<bool>(std::getline(std::cin, ignored));
      if (!echoed || !got) std::cout << std::endl;
      if (!got) ShowOnTerminal("\n");
      return true;
    }
    for (;;) {
      Show(box + "[OK] [Cancel] > ");
      box.clear();
      std::string line;
      const bool got = static_cast<bool>(std::getline(std::cin, line));
      if (!echoed || !got) std::cout << std::endl;
      if (!got) {
        ShowOnTerminal("\n");
        return false;
      }
      const Answer answer = Interpret(line);
      if (answer != Answer::kUnknown) return answer == Answer::kOk;
    }
  }

  std::optional<std::string> ChooseFolder(const std::string& /*title*/,
                                          const FolderCheck& /*check*/) override {
    std::fputs(
        "quillark-update: there is no folder chooser without a desktop; "
        "name the folder with -C DIR\n",
        stderr);
    return std::nullopt;
  }

  void ShowProgress(const std::string& table, double fraction, int64_t rows) override {
    if (!progress_on_terminal_) return;
    // "\r" goes back to the line's start; ESC [K clears what a longer line
    // before left.
    std::fprintf(stderr, "\r%s: %s\033[K", ProgressHeading(table).c_str(),
                 ProgressFigures(fraction, rows).c_str());
    std::fflush(stderr);
    progress_shown_ = true;
  }

  // The reason goes on a line of its own, not after the progress.
  void Explain(const std::string& reason) override {
    EndProgress();
    Desktop::Explain(reason);
  }

  void EndProgress() override {
    if (!progress_shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progress_shown_ = false;
  }

  void SetPointer(PointerShape shape) override {
    // The console has no pointer; a person watching a terminal is told that
    // the update is busy, without touching the boxes on standard output.
    if (::isatty(STDERR_FILENO) != 1) return;
    if (shape == PointerShape::kBusy) {
      std::fprintf(stderr, "%s is working...\n", kWindowTitle);
    }
  }

 private:
  // Writes `text` on standard output, flushed, and on the answering
  // terminal when there is one.
  void Show(const std::string& text) {
    std::cout << text << std::flush;
    ShowOnTerminal(text);
  }

  void ShowOnTerminal(const std::string& text) {
    if (terminal_.get() < 0) return;
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t written = ::write(terminal_.get(), text.data() + done, text.size() - done);
      if (written <= 0) return;
      done += static_cast<size_t>(written);
    }
  }

  const bool progress_on_terminal_ = ::isatty(STDERR_FILENO) == 1;
  bool progress_shown_ = false;
  const Descriptor terminal_{AnsweringTerminal()};
};

}  // namespace

std::unique_ptr<Desktop> NewConsoleDesktop() { return std::make_unique<ConsoleDesktop>(); }

}  // namespace quillark
