// vardis: the desktop program.

#include <QApplication>

#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/signal_close.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vardis"));
  QApplication::setApplicationDisplayName(QStringLiteral("Vardis"));
  QApplication::setDesktopFileName(QStringLiteral("vardis"));
  QApplication::setWindowIcon(vardis::shell::application_icon());

  vardis::shell::WidgetDialogs dialogs;
  vardis::shell::MainWindow window(dialogs, vardis::shell::default_help_files());
  vardis::shell::CloseOnSignal close_on_signal(window);
  window.show();
  return QApplication::exec();
}
