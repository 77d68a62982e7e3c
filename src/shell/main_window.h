#pragma once
// The main window "Tolmane": a menu bar of plain commands over the log view. A run
// executes on this window's thread, inside the Calculate command; the window stays
// alive through the event pump that the numerical code calls at every block transfer.

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <filesystem>
#include <optional>

#include "driver/calculate_pi.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "run/run_service.h"
#include "shell/history_window.h"
#include "shell/stress_window.h"

class QAction;
class QLabel;
class QProgressBar;
class QTextBrowser;

namespace vardis::shell {

class Dialogs;
class LogView;

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // help_files: where the help document may be, in order of preference;
  // data_directory: where I, history.jsonl, pi_data.txt and the work files go.
  MainWindow(Dialogs& dialogs, QStringList help_files, std::filesystem::path data_directory = ".",
             QWidget* parent = nullptr);
  ~MainWindow() override;

  LogView* log_view() const { return log_; }
  // Under the log during a run: how far it is, its time and the time left.
  QProgressBar* progress_bar() const { return progress_bar_; }
  QLabel* progress_label() const { return progress_label_; }
  bool running() const { return !stop_flag_; }

  // Options of the runs this window starts (tests give a small memory); the
  // runs stay in the data directory.
  void set_run_options(RunOptions options) {
    options.directory = run_options_.directory;
    run_options_ = std::move(options);
  }
  // The tests' seams into the runs (an altered result, a time of their own);
  // the records are read again.
  void set_run_seams(RunSeams seams);

  HistoryWindow* history_window() const { return history_window_; }
  StressWindow* stress_window() const { return stress_window_; }

  // The menu commands.
  void calculate();
  void stop();
  void about();
  void help();
  void history();
  void stress_test();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class RunHost;

  void create_actions();
  void create_menus();
  void show_records();
  bool refused_during_run();
  void show_history_failure(const RunOutcome& outcome);
  void finish_run(const RunOutcome& outcome);

  Dialogs& dialogs_;
  QStringList help_files_;
  LogView* log_;
  QProgressBar* progress_bar_;
  QLabel* progress_label_;
  QAction* calculate_action_ = nullptr;
  QAction* about_action_ = nullptr;
  QAction* help_action_ = nullptr;
  QAction* history_action_ = nullptr;
  QAction* stress_action_ = nullptr;
  QAction* stop_action_ = nullptr;
  QPointer<QTextBrowser> help_window_;
  QPointer<HistoryWindow> history_window_;
  QPointer<StressWindow> stress_window_;
  RunOptions run_options_;
  std::filesystem::path history_file_;
  SystemInfo machine_;
  RunService service_;
  // The time of the run in progress, paused while a box waits for the user; null when idle.
  Stopwatch* run_clock_ = nullptr;
  // True when idle or once a stop has been asked for; false while a run goes on.
  bool stop_flag_ = true;
  // The window was closed during a run: close it once the run has ended.
  bool close_after_run_ = false;
};

// The program's icon, from the resources compiled into this library.
QIcon application_icon();

// Where the help document is looked for: beside the program (the build tree) and in
// the data directory of an installed tree.
QStringList default_help_files();

}  // namespace vardis::shell
