// vardis: the desktop program. Started with --user-data (as its desktop entry
// does) it works in the user's data folder, $XDG_DATA_HOME/vardis; otherwise in
// the current directory, like the terminal program.

#include <QApplication>
#include <QMessageBox>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform/data_dir.h"
#include "platform/file.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/signal_close.h"

namespace {

// The folder the window works in; a data folder that cannot be made is said
// in a box, and the current directory serves instead.
std::filesystem::path data_directory(const QStringList& arguments) {
  if (!arguments.contains(QStringLiteral("--user-data"))) return ".";
  try {
    return vardis::user_data_directory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  } catch (const vardis::FileError& error) {
    QMessageBox::warning(
        nullptr, QStringLiteral("Vardis"),
        QString::fromLocal8Bit(error.what()) + QStringLiteral("; working in the current directory instead."));
    return ".";
  }
}

}  // namespace

int main(int argc, char* argv[]) {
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
