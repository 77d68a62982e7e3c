// One run from the window's Calculate command, with the boxes answered from a
// script, for timing the desktop program against vardis-cli (whose run does
// the same work without a window to pump). Exits 0 once the run has finished.
//   vardis_gui_run SIZE        (run in a scratch directory; QT_QPA_PLATFORM=offscreen)

#include <QApplication>
#include <cstdio>
#include <string>

#include "../../tests/shell/scripted_dialogs.h"
#include "summary/sizes.h"
#include "shell/main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  int k = 0;
  for (int e = vardis::kMinSizeExponent; argc == 2 && e <= vardis::kMaxSizeExponent; ++e) {
    std::string name(vardis::size_name(e));
    name.erase(0, name.find_first_not_of(' '));
    if (name == argv[1]) k = e;
  }
  if (k == 0) {
    std::fprintf(stderr, "usage: vardis_gui_run SIZE   (16K 32K ... 32M ... 1G)\n");
    return 2;
  }
  vardis::shell::testing::ScriptedDialogs dialogs;
  dialogs.sizes = {k};
  bool finished = false;
  dialogs.on_box[QStringLiteral("Finish")] = [&finished] { finished = true; };
  vardis::shell::MainWindow window(dialogs, {});
  window.show();
  window.calculate();
  return finished ? 0 : 1;
}
