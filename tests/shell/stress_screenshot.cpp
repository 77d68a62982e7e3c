// Makes the picture of the stress test window for the documentation: a cycle
// of 16K and 64K over every CPU, a few seconds each, with its verdict. It works
// in a scratch directory; run it on a real display or Xvfb:
//   vardis_stress_screenshot docs/stress.png

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "scripted_dialogs.h"
#include "shell/main_window.h"
#include "platform/parallel.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: vardis_stress_screenshot STRESS.png\n");
    return 2;
  }
  const QString output = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  QTemporaryDir scratch;
  if (!scratch.isValid()) {
    std::fprintf(stderr, "vardis_stress_screenshot: cannot make a scratch directory\n");
    return 1;
  }
  vardis::shell::testing::ScriptedDialogs dialogs;
  vardis::shell::MainWindow window(dialogs, {}, scratch.path().toStdString());
  window.show();
  vardis::shell::StressChoice choice{{14, 16}, {}, 3, false};
  for (const auto& cpu : vardis::allowed_cpus()) choice.cpus.push_back(cpu.cpu);
  dialogs.stress = choice;
  window.stress_test();
  vardis::shell::StressWindow* stress = window.stress_window();
  QSignalSpy finished(stress, &vardis::shell::StressWindow::finished);
  if (!finished.wait(600'000)) return 1;
  QTest::qWait(200);
  if (!stress->grab().save(output)) {
    std::fprintf(stderr, "vardis_stress_screenshot: cannot save %s\n", argv[1]);
    return 1;
  }
  std::printf("%s", qPrintable(stress->verdict()->toPlainText()));
  return 0;
}
