/*
 * Builds the main window and runs a pi calculation on the window's own thread, inside calculate().
 * The RunService does the work and calls back through RunHost, whose pump_events processes pending
 * Qt events, so the menu commands, Stop and a close still get handled during a run. Two pieces of
 * state tie these together. stop_flag_ is false only while a run goes on and is what the host
 * reports as a stop request. run_clock_ points at the run's Stopwatch, so each box shown mid-run
 * pauses the timed clock through PauseScope. closeEvent holds a close back until a run or stress
 * test has ended, and close_after_run_ then lets the window close itself.
 */
#include "shell/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>
#include <string>
#include <utility>

#include "driver/calculate_pi.h"
#include "driver/progress.h"
#include "summary/sizes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/parallel.h"
#include "records/history.h"
#include "shell/dialogs.h"
#include "shell/history_window.h"
#include "shell/log_view.h"
#include "shell/qt_text.h"
#include "shell/screen_fit.h"
#include "stress/pi_runner.h"
#include "platform/parallel.h"

// The icon is compiled into this static library; register it before first use.
static void init_shell_resources() { Q_INIT_RESOURCE(vardis_shell); }

namespace vardis::shell {

namespace {

constexpr int kInitialWidth = 512;
constexpr int kInitialHeight = 600;
constexpr int kHelpWidth = 600;
constexpr int kHelpHeight = 640;
// The bar and label are redrawn from pump_events at most once per 250 ms; a progress line noted by
// the tracker redraws them at once instead.
constexpr std::int64_t kProgressEveryMs = 250;
// The bar's range is 0..1000, so an estimated fraction of 0.4567 becomes 456.7, which the int cast
// in show_progress truncates to 456.
constexpr int kProgressSteps = 1000;
const char* const kHelpFileName = "vardis.html";
// How the history names the runs of this program.
const char* const kProgramName = "vardis";

QString size_label(int k) { return from_view(size_name(k)); }

// A file error as a box says it: what failed, the folder (absolute) and what to do.
QString file_error_text(const QString& what, const std::filesystem::path& folder, const QString& advice) {
  // The folder is made absolute against the current directory, so a data folder of "." is shown as
  // the full path of the directory the program was started in.
  return QStringLiteral("%1\n\nFolder: %2\n%3")
      .arg(what, QDir::toNativeSeparators(QDir(QString::fromStdString(folder.string())).absolutePath()), advice);
}

const char* const kRunFileAdvice =
    "Check that this folder exists, can be written and has free space, then calculate again. "
    "The earlier pi_data.txt and records are kept.";

// Counts every event the application delivers, so that a pump can tell whether
// it handled anything.
class EventCounter final : public QObject {
 public:
  // Installed on the application object, the filter sees every event delivered to any object while
  // this counter lives; the destructor removes it so the application keeps no filter pointing at a
  // destroyed object.
  EventCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  std::uint64_t count() const { return count_; }

 protected:
  bool eventFilter(QObject*, QEvent*) override {
    ++count_;
    // Returning false lets each event go on to its receiver unchanged; the filter only counts.
    return false;
  }

 private:
  std::uint64_t count_ = 0;
};

}  // namespace

// The window as the numerical code sees it during a run.
class MainWindow::RunHost final : public Host {
 public:
  // Built in calculate() just before the run: it resets and shows the bar and label, and the
  // destructor hides them, so they stay visible exactly as long as the host exists, including when
  // the run leaves by an exception.
  RunHost(MainWindow& window, int k, std::optional<std::int64_t> expected_ms, std::int64_t start_tick)
      : window_(window), progress_(k, expected_ms), start_tick_(start_tick) {
    window_.progress_bar_->setValue(0);
    window_.progress_label_->clear();
    window_.progress_bar_->show();
    window_.progress_label_->show();
  }
  ~RunHost() override {
    window_.progress_bar_->hide();
    window_.progress_label_->hide();
  }

  // Called by the numerical code between blocks. It returns whether any event was delivered, by
  // comparing the counter before and after processEvents. Progress is redrawn first when 250 ms
  // have passed since it was last shown.
  bool pump_events() override {
    const std::int64_t now = tick_ms();
    if (now - last_shown_ >= kProgressEveryMs) show_progress(now);
    const std::uint64_t before = events_.count();
    // Menu commands, Stop and a close are handled here, nested inside calculate(); stop() and
    // closeEvent() set stop_flag_, which stop_requested reports to the run.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return events_.count() != before;
  }

  bool stop_requested() const override { return window_.stop_flag_; }

  // Each progress line shows at once, not at the next pump.
  void append_log(std::string_view line) override {
    window_.log_->append(from_view(line));
    // repaint paints now rather than queuing an update, because the run may compute for a long
    // stretch before it pumps events again.
    window_.log_->viewport()->repaint();
    // When the tracker takes the line as progress, the bar is redrawn at once instead of waiting
    // out the 250 ms pace.
    if (progress_.note(line)) show_progress(tick_ms());
  }

  void message_box(std::string_view text, std::string_view caption) override {
    // While the box waits on the user, PauseScope holds the run clock, so the wait is not counted
    // in the run's time.
    const PauseScope waiting(window_.run_clock_);
    window_.dialogs_.inform(&window_, from_view(text), from_view(caption));
  }

  void file_error_box(std::string_view text) override {
    const PauseScope waiting(window_.run_clock_);
    window_.dialogs_.inform(
        &window_, file_error_text(from_view(text), window_.run_options_.directory, QLatin1String(kRunFileAdvice)),
        QStringLiteral("ERROR"));
  }

  // Read from the same Stopwatch that the boxes pause, so show_progress can take waiting time out
  // of the elapsed time.
  std::int64_t paused_ms() const override { return window_.run_clock_->paused_ms(); }

 private:
  void show_progress(std::int64_t now) {
    last_shown_ = now;
    // Example: a start tick of 1000 ms, now 61000 and 5000 ms spent in boxes give an elapsed time
    // of 55000 ms.
    const std::int64_t elapsed = now - start_tick_ - paused_ms();
    const ProgressEstimate estimate = progress_.estimate(elapsed);
    // The estimated fraction is scaled to the bar's 0..1000 range.
    window_.progress_bar_->setValue(static_cast<int>(estimate.fraction * kProgressSteps));
    QString text = QString::fromStdString(elapsed_text(elapsed)).trimmed();
    // The time left is added only when the estimate has one.
    if (estimate.left_ms) text += QStringLiteral(", ") + QString::fromStdString(time_left_text(estimate)).trimmed();
    window_.progress_label_->setText(text);
  }

  MainWindow& window_;
  EventCounter events_;
  ProgressTracker progress_;
  std::int64_t start_tick_;
  std::int64_t last_shown_ = 0;
};

// history_file_ and service_ use data_directory in the initialiser list; the body moves it into
// run_options_ only after both have used it.
MainWindow::MainWindow(Dialogs& dialogs, QStringList help_files, std::filesystem::path data_directory, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs),
      help_files_(std::move(help_files)),
      log_(new LogView(this)),
      progress_bar_(new QProgressBar(this)),
      progress_label_(new QLabel(this)),
      history_file_(data_directory / kHistoryFileName),
      machine_(query_system()),
      service_(data_directory, kProgramName, machine_) {
  run_options_.directory = std::move(data_directory);
  setWindowTitle(QStringLiteral("Tolmane"));
  setWindowIcon(application_icon());
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(log_);
  auto* progress_row = new QHBoxLayout;
  progress_row->setContentsMargins(4, 2, 4, 2);
  progress_bar_->setRange(0, kProgressSteps);
  progress_bar_->setTextVisible(false);
  progress_row->addWidget(progress_bar_, 1);
  progress_row->addWidget(progress_label_);
  layout->addLayout(progress_row);
  // Hidden until a RunHost shows them for a run.
  progress_bar_->hide();
  progress_label_->hide();
  setCentralWidget(central);
  // Sized after the central widget is set, so the minimumSizeHint that fit_on_screen reads already
  // covers the log and the progress row.
  fit_on_screen(*this, QSize(kInitialWidth, kInitialHeight));
  create_actions();
  create_menus();
  // The log opens with the records text; a run replaces it with its own lines.
  show_records();
}

MainWindow::~MainWindow() = default;

void MainWindow::create_actions() {
  calculate_action_ = new QAction(QStringLiteral("Calculate(&C)"), this);
  connect(calculate_action_, &QAction::triggered, this, &MainWindow::calculate);
  about_action_ = new QAction(QStringLiteral("About...(&A)"), this);
  connect(about_action_, &QAction::triggered, this, &MainWindow::about);
  help_action_ = new QAction(QStringLiteral("Help(&H)"), this);
  connect(help_action_, &QAction::triggered, this, &MainWindow::help);
  history_action_ = new QAction(QStringLiteral("History"), this);
  connect(history_action_, &QAction::triggered, this, &MainWindow::history);
  stress_action_ = new QAction(QStringLiteral("Stress test..."), this);
  connect(stress_action_, &QAction::triggered, this, &MainWindow::stress_test);
  stop_action_ = new QAction(QStringLiteral("Stop(&S)"), this);
  connect(stop_action_, &QAction::triggered, this, &MainWindow::stop);
}

// Plain commands on the bar itself; Stop joins them only while a run goes on.
void MainWindow::create_menus() {
  // Stop is not added here; calculate() adds it for the run and removes it afterwards.
  menuBar()->setNativeMenuBar(false);
  menuBar()->addAction(calculate_action_);
  menuBar()->addAction(about_action_);
  menuBar()->addAction(help_action_);
  menuBar()->addAction(history_action_);
  menuBar()->addAction(stress_action_);
}

void MainWindow::set_run_seams(RunSeams seams) {
  // The service is rebuilt with the seams and the current data directory, and the records are
  // shown again from the new service.
  service_ = RunService(run_options_.directory, kProgramName, machine_, std::move(seams));
  show_records();
}

void MainWindow::show_records() { log_->set_text(QString::fromStdString(service_.records().text())); }

// A second run or a stress test beside a run is refused.
bool MainWindow::refused_during_run() {
  if (!running()) return false;
  // This is reached through the run's event pump, nested inside the running calculate();
  // run_clock_ then points at the run's Stopwatch, so the box's wait is left out of the run's
  // time.
  const PauseScope waiting(run_clock_);
  dialogs_.inform(this, QStringLiteral("If you will do over again, please stop!"),
                  QStringLiteral("Now calculating..."));
  return true;
}

void MainWindow::calculate() {
  if (refused_during_run()) return;
  if (stress_window_ && stress_window_->running()) {
    dialogs_.inform(this, QStringLiteral("A stress test is running: stop it before a calculation."),
                    QStringLiteral("Stress test"));
    return;
  }
  // The size box is given facts drawn from the history file, which is read afresh on each call.
  const SizeChoice choice =
      dialogs_.choose_size(this, extended_size_facts(read_history(history_file_).entries, machine_, run_options_));
  const int k = choice.k;
  // A k of 0 means that no size was chosen, and nothing starts.
  if (k == 0) return;
  // A folder without room for the run's files: said before anything starts.
  if (const auto refusal = disk_refusal(k, run_options_)) {
    dialogs_.inform(this, QString::fromStdString(*refusal), QStringLiteral("Not enough disk space"));
    return;
  }
  dialogs_.inform(this, QStringLiteral("Now start to calculate %1 digits of PI.").arg(size_label(k)),
                  QStringLiteral("Start"));
  // The log is replaced by the start line and repainted at once, because the run starts without
  // returning to the event loop.
  log_->set_text(QString::fromStdString(start_line(k)));
  log_->viewport()->repaint();
  // Stop is on the bar only while the run lasts.
  menuBar()->addAction(stop_action_);

  // The Stopwatch lives in this stack frame; run_clock_ points at it only until the run returns
  // and is set back to null before the clock goes out of scope.
  Stopwatch clock;
  run_clock_ = &clock;
  // From here on running() is true, so the commands and closeEvent treat the window as busy.
  stop_flag_ = false;
  RunOptions options = run_options_;
  // all_cores picks every usable core, otherwise a single thread; the expected time is looked up
  // for that same thread count.
  options.threads = choice.all_cores ? usable_cores() : 1;
  RunHost host(*this, k, expected_run_ms(read_history(history_file_).entries, k, options.threads, machine_),
               clock.start_tick());
  // Blocks until the run ends, is stopped or fails; meanwhile the user reaches the window only
  // through the host's event pump.
  const RunOutcome outcome = service_.run(k, host, clock, options);
  run_clock_ = nullptr;
  menuBar()->removeAction(stop_action_);
  // Back to idle: running() is false again before any box below is shown.
  stop_flag_ = true;

  show_history_failure(outcome);
  // An open history window is reloaded so that it shows this run.
  if (history_window_) history_window_->reload();
  if (outcome.done()) finish_run(outcome);
  // A close asked for during the run was ignored at the time; it is carried out now, and
  // closeEvent accepts it because no run is going on any more.
  if (close_after_run_) close();
}

// The time line and the verdict; then the Finish box and the records, or, for
// digits that are not those of pi, a warning (such a run is no record).
void MainWindow::finish_run(const RunOutcome& outcome) {
  const RunSummary& summary = outcome.summary;
  log_->append(QString::fromStdString(output_line(outcome.elapsed_ms) + "\n") +
               QString::fromStdString(verdict_line(summary.verdict, summary.verified_digits, digit_count(outcome.k))));
  log_->viewport()->repaint();
  // Wrong digits stop here: no Finish box and no reload of the records.
  if (summary.verdict == Verdict::Wrong) {
    // Boxes are skipped when the window is about to close, so the close does not wait on the user.
    if (!close_after_run_) {
      dialogs_.inform(this, from_view(kWrongDigitsMessage), QStringLiteral("WRONG DIGITS"));
    }
    return;
  }
  if (!close_after_run_) {
    dialogs_.inform(
        this, QStringLiteral("PI calculation is done!\n") + QString::fromStdString(total_line(outcome.elapsed_ms)),
        QStringLiteral("Finish"));
  }
  // The records are shown again, since a finished run may have set a new best time for its size.
  show_records();
  if (!outcome.records_error.empty()) {
    dialogs_.inform(this,
                    file_error_text(QString::fromLocal8Bit(outcome.records_error.c_str()), run_options_.directory,
                                    QStringLiteral("Check that this folder can be written and has free space; the "
                                                   "next run's time is kept once it can.")),
                    QStringLiteral("ERROR"));
  }
}

// Said while the window stays; the run waits for nothing any more.
void MainWindow::show_history_failure(const RunOutcome& outcome) {
  // Nothing is said when there is no history error or when the window closes after the run.
  if (outcome.history_error.empty() || close_after_run_) return;
  dialogs_.inform(this,
                  file_error_text(QString::fromLocal8Bit(outcome.history_error.c_str()), run_options_.directory,
                                  QStringLiteral("Check that this folder can be written and has free space; "
                                                 "later runs are added once it can.")),
                  QStringLiteral("ERROR"));
}

void MainWindow::stop() {
  const PauseScope waiting(run_clock_);
  // Stop is on the bar only during a run, so this is reached through the run's event pump, and
  // PauseScope keeps the question's wait out of the run's time.
  if (dialogs_.ask(this, QStringLiteral("Will you stop calculation ?"), QStringLiteral("Stop"))) {
    // The run sees this at its next stop_requested check, not at once.
    stop_flag_ = true;
  } else {
    dialogs_.inform(this, QStringLiteral("Calculation will resume."), QStringLiteral("Confirmation"));
  }
}

void MainWindow::about() {
  const PauseScope waiting(run_clock_);
  dialogs_.show_about(this);
}

void MainWindow::history() {
  // One history window is kept; the QPointer becomes null when it is destroyed, and a new one is
  // then made.
  if (!history_window_) {
    history_window_ = new HistoryWindow(dialogs_, history_file_, machine_, this);
  } else {
    history_window_->reload();
  }
  history_window_->show();
  history_window_->raise();
  history_window_->activateWindow();
}

// A stress test in a window of its own; one at a time, and not beside a run.
void MainWindow::stress_test() {
  if (refused_during_run()) return;
  if (stress_window_ && stress_window_->running()) {
    stress_window_->raise();
    stress_window_->activateWindow();
    return;
  }
  // The same list goes to the stress window, which looks up each chosen CPU number in it.
  const std::vector<stress::StressCpu> cpus = allowed_cpus();
  const std::optional<StressChoice> choice = dialogs_.choose_stress(this, cpus);
  if (!choice) return;
  // The count given is the number of chosen CPUs when they all run at once, otherwise 1.
  if (const auto refusal =
          stress::stress_refusal(choice->sizes, choice->all_at_once ? static_cast<int>(choice->cpus.size()) : 1,
                                 run_options_.directory, std::nullopt)) {
    dialogs_.inform(this, QString::fromStdString(*refusal), QStringLiteral("Stress test"));
    return;
  }
  // A running stress window returned above, so only a finished one or none is deleted here; its
  // destructor joins its worker thread.
  delete stress_window_;
  stress_window_ = new StressWindow(dialogs_, *choice, cpus, run_options_.directory, this);
  stress_window_->show();
}

void MainWindow::help() {
  QString found;
  // The first path that names an existing file wins, in the order of help_files_.
  for (const QString& file : help_files_) {
    if (QFileInfo(file).isFile()) {
      found = file;
      break;
    }
  }
  if (found.isEmpty()) {
    dialogs_.inform(this,
                    QStringLiteral("The help file %1 could not be found. It was looked for as:\n%2")
                        .arg(QLatin1String(kHelpFileName), help_files_.join(QLatin1Char('\n'))),
                    QStringLiteral("Help"));
    return;
  }
  if (!help_window_) {
    // Made once and reused; a child of this window that is shown as a top-level window of its own.
    help_window_ = new QTextBrowser(this);
    help_window_->setWindowFlag(Qt::Window);
    // Closing only the help window does not end the application.
    help_window_->setAttribute(Qt::WA_QuitOnClose, false);
    help_window_->setOpenExternalLinks(true);
    fit_on_screen(*help_window_, QSize(kHelpWidth, kHelpHeight));
  }
  help_window_->setSource(QUrl::fromLocalFile(found));
  const QString title = help_window_->documentTitle();
  // The title comes from the loaded document, with a fixed title when the document has none.
  help_window_->setWindowTitle(title.isEmpty() ? QStringLiteral("Vardis Help") : title);
  help_window_->show();
  help_window_->raise();
  help_window_->activateWindow();
}

// During a run the window stays until the run has seen the stop and cleaned up.
void MainWindow::closeEvent(QCloseEvent* event) {
  // A close during a run only asks the run to stop and marks close_after_run_; calculate() calls
  // close() again once the run has returned.
  if (running()) {
    stop_flag_ = true;
    close_after_run_ = true;
    event->ignore();
    return;
  }
  if (stress_window_ && stress_window_->running()) {
    close_after_run_ = true;
    // UniqueConnection keeps repeated closes from connecting twice; finished calls close() again,
    // and by then the stress test is no longer running.
    connect(stress_window_, &StressWindow::finished, this, &MainWindow::close, Qt::UniqueConnection);
    stress_window_->close();
    event->ignore();
    return;
  }
  // The help and history windows are closed before the main window goes.
  if (help_window_) help_window_->close();
  if (history_window_) history_window_->close();
  event->accept();
}

QIcon application_icon() {
  // The resources are registered before the icon's resource path is read.
  init_shell_resources();
  return QIcon(QStringLiteral(":/vardis/vardis.png"));
}

QStringList default_help_files() {
  const QDir program_dir(QCoreApplication::applicationDirPath());
  // Two places, in order of preference: help/ beside the executable, then the directory given by
  // VARDIS_HELP_RELATIVE_DIR, relative to the executable.
  return {QDir::cleanPath(program_dir.filePath(QStringLiteral("help/") + QLatin1String(kHelpFileName))),
          QDir::cleanPath(
              program_dir.filePath(QStringLiteral(VARDIS_HELP_RELATIVE_DIR "/") + QLatin1String(kHelpFileName)))};
}

}  // namespace vardis::shell
