// Makes the pictures of the window for the documentation: a 16K run from the
// Calculate command with the boxes answered from a script, then the window as it
// shows the records; and, when a second file is named, real runs of 32K to 1M,
// 16K to 256K again on every core, and the History window they fill. It works
// in a scratch directory; run it on a real display or Xvfb:
//   vardis_screenshot docs/screenshot.png [docs/history.png]

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "scripted_dialogs.h"
#include "shell/log_view.h"
#include "shell/main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: vardis_screenshot WINDOW.png [HISTORY.png]\n");
    return 2;
  }
  const QString output = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  const QString history_output = argc == 3 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath() : QString();
  QTemporaryDir scratch;
  if (!scratch.isValid() || !QDir::setCurrent(scratch.path())) {
    std::fprintf(stderr, "vardis_screenshot: cannot make a scratch directory\n");
    return 1;
  }

  vardis::shell::testing::ScriptedDialogs dialogs;
  dialogs.sizes = {14};
  vardis::shell::MainWindow window(dialogs, {});
  dialogs.on_box[QStringLiteral("Finish")] = [&window] { std::printf("%s\n", qPrintable(window.log_view()->text())); };
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.calculate();
  QTest::qWait(200);  // let the last repaint land

  if (!window.grab().save(output)) {
    std::fprintf(stderr, "vardis_screenshot: cannot save %s\n", argv[1]);
    return 1;
  }
  for (const QString& box : dialogs.shown) std::printf("%s\n", qPrintable(box));
  if (history_output.isEmpty()) return 0;

  constexpr int k1M = 20, k256K = 18;
  for (int k = 15; k <= k1M; ++k) {
    dialogs.sizes = {k};
    window.calculate();
  }
  // The same sizes on every core, for a second marker shape in the chart.
  dialogs.all_cores = true;
  for (int k = 14; k <= k256K; ++k) {
    dialogs.sizes = {k};
    window.calculate();
  }
  window.history();
  vardis::shell::HistoryWindow* history = window.history_window();
  if (!QTest::qWaitForWindowExposed(history)) return 1;
  QTest::qWait(300);
  if (!history->grab().save(history_output)) {
    std::fprintf(stderr, "vardis_screenshot: cannot save %s\n", argv[2]);
    return 1;
  }
  return 0;
}
