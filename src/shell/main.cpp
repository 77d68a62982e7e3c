// vardis: the desktop program. Started with --user-data (as its desktop entry
// does) it works in the user's data folder, $XDG_DATA_HOME/vardis; otherwise in
// the current directory, like the terminal program.

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_dir.h"
#include "platform/file.h"
#include "platform/machine.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/signal_close.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: vardis [--user-data]\n"
    "Opens the Vardis window, which computes 16K to 1G digits of pi into pi_data.txt,\n"
    "times the computation and keeps the best time for each size from 16K to 32M in\n"
    "the records file I and every run in history.jsonl.\n"
    "\n"
    "Options:\n"
    "      --user-data  work in $XDG_DATA_HOME/vardis (~/.local/share/vardis), created\n"
    "                   when missing, as the desktop entry starts it; without it the\n"
    "                   window works in the current directory\n"
    "  -h, --help       print this help and exit\n"
    "      --version    print the version and exit\n"
    "\n"
    "Qt's own options (-platform, -style and so on) are taken as well.\n"
    "The terminal program vardis-cli computes the same without a window.\n";

// What --help or --version prints, answered before Qt is started so that it
// needs no display and opens nothing; none for a command line that opens the window.
std::optional<std::string> early_answer(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return std::string(kHelp);
    if (arg == "--version") return "vardis " + std::string(vardis::program_version()) + "\n";
  }
  return std::nullopt;
}

// The folder the window works in; a data folder that cannot be made is said
// in a box, and the current directory serves instead.
std::filesystem::path data_directory(const QStringList& arguments) {
  if (!arguments.contains(QStringLiteral("--user-data"))) return ".";
  const char* const xdg_data_home = std::getenv("XDG_DATA_HOME");
  const char* const home = std::getenv("HOME");
  try {
    return vardis::user_data_directory(xdg_data_home, home);
  } catch (const vardis::FileError& error) {
    QString text = QString::fromLocal8Bit(error.what());
    try {
      text += QStringLiteral("\n\nFolder: ") +
              QDir::toNativeSeparators(QString::fromStdString(vardis::user_data_path(xdg_data_home, home).string()));
    } catch (const vardis::FileError&) {
      // Neither variable names a folder: the message says so.
    }
    text += QStringLiteral(
                "\nVardis works in the current directory, %1, instead. Make the folder (or its parent) "
                "writable, or set XDG_DATA_HOME to a folder that is, and start Vardis again.")
                .arg(QDir::toNativeSeparators(QDir::currentPath()));
    QMessageBox::warning(nullptr, QStringLiteral("Vardis"), text);
    return ".";
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<std::string> answer = early_answer(argc, argv)) {
    std::fwrite(answer->data(), 1, answer->size(), stdout);
    return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  // A write past the file-size limit fails with EFBIG and ends the run with a
  // message and its work files deleted, rather than killing the program; a
  // write to a closed pipe (the terminal's output piped away) must not kill a
  // run either.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vardis"));
  QApplication::setApplicationDisplayName(QStringLiteral("Vardis"));
  QApplication::setDesktopFileName(QStringLiteral("vardis"));
  QApplication::setWindowIcon(vardis::shell::application_icon());

  vardis::shell::WidgetDialogs dialogs;
  vardis::shell::MainWindow window(dialogs, vardis::shell::default_help_files(),
                                   data_directory(QApplication::arguments()));
  vardis::shell::CloseOnSignal close_on_signal(window);
  window.show();
  return QApplication::exec();
}
