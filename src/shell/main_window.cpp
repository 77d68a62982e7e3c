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
#include "driver/sizes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/threads.h"
#include "records/history.h"
#include "shell/dialogs.h"
#include "shell/history_window.h"
#include "shell/log_view.h"
#include "shell/qt_text.h"
#include "stress/cpus.h"

// The icon is compiled into this static library; register it before first use.
static void init_shell_resources() { Q_INIT_RESOURCE(vardis_shell); }

namespace vardis::shell {

namespace {

constexpr int kInitialWidth = 512;
constexpr int kInitialHeight = 600;
constexpr int kHelpWidth = 600;
constexpr int kHelpHeight = 640;
constexpr std::int64_t kProgressEveryMs = 250;
constexpr int kProgressSteps = 1000;
const char* const kHelpFileName = "vardis.html";

QString size_label(int k) { return from_view(size_name(k)); }

// Counts every event the application delivers, so that a pump can tell whether
// it handled anything.
class EventCounter final : public QObject {
 public:
  EventCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  std::uint64_t count() const { return count_; }

 protected:
  bool eventFilter(QObject*, QEvent*) override {
    ++count_;
    return false;
  }

 private:
  std::uint64_t count_ = 0;
};

}  // namespace

// The window as the numerical code sees it during a run.
class MainWindow::RunHost final : public Host {
 public:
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

  bool pump_events() override {
    const std::int64_t now = tick_ms();
    if (now - last_shown_ >= kProgressEveryMs) show_progress(now);
    const std::uint64_t before = events_.count();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return events_.count() != before;
  }

  bool stop_requested() const override { return window_.stop_flag_; }

  // Each progress line shows at once, not at the next pump.
  void append_log(std::string_view line) override {
    window_.log_->append(from_view(line));
    window_.log_->viewport()->repaint();
    if (progress_.note(line)) show_progress(tick_ms());
  }

  void message_box(std::string_view text, std::string_view caption) override {
    const PauseScope waiting(window_.run_clock_);
    window_.dialogs_.inform(&window_, from_view(text), from_view(caption));
  }

  std::int64_t paused_ms() const override { return window_.run_clock_->paused_ms(); }

 private:
  void show_progress(std::int64_t now) {
    last_shown_ = now;
    const std::int64_t elapsed = now - start_tick_ - paused_ms();
    const ProgressEstimate estimate = progress_.estimate(elapsed);
    window_.progress_bar_->setValue(static_cast<int>(estimate.fraction * kProgressSteps));
    QString text = QString::fromStdString(elapsed_text(elapsed)).trimmed();
    if (estimate.left_ms) text += QStringLiteral(", ") + QString::fromStdString(time_left_text(estimate)).trimmed();
    window_.progress_label_->setText(text);
  }

  MainWindow& window_;
  EventCounter events_;
  ProgressTracker progress_;
  std::int64_t start_tick_;
  std::int64_t last_shown_ = 0;
};

MainWindow::MainWindow(Dialogs& dialogs, QStringList help_files, std::filesystem::path data_directory, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs),
      help_files_(std::move(help_files)),
      log_(new LogView(this)),
      progress_bar_(new QProgressBar(this)),
      progress_label_(new QLabel(this)),
      records_file_(data_directory / kRecordsFileName),
      history_file_(data_directory / kHistoryFileName),
      machine_(query_system()) {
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
  progress_bar_->hide();
  progress_label_->hide();
  setCentralWidget(central);
  resize(kInitialWidth, kInitialHeight);
  create_actions();
  create_menus();
  read_records();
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
  menuBar()->setNativeMenuBar(false);
  menuBar()->addAction(calculate_action_);
  menuBar()->addAction(about_action_);
  menuBar()->addAction(help_action_);
  menuBar()->addAction(history_action_);
  menuBar()->addAction(stress_action_);
}

void MainWindow::read_records() {
  records_ = Records::load(records_file_);
  show_records();
}

void MainWindow::show_records() { log_->set_text(QString::fromStdString(records_.text())); }

// A second run or a stress test beside a run is refused.
bool MainWindow::refused_during_run() {
  if (!running()) return false;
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
  const SizeChoice choice = dialogs_.choose_size(this);
  const int k = choice.k;
  if (k == 0) return;
  dialogs_.inform(this, QStringLiteral("Now start to calculate %1 digits of PI.").arg(size_label(k)),
                  QStringLiteral("Start"));
  log_->set_text(QString::fromStdString(start_line(k)));
  log_->viewport()->repaint();
  menuBar()->addAction(stop_action_);

  Stopwatch clock;
  run_clock_ = &clock;
  stop_flag_ = false;
  int result = kRunAbandoned;
  RunSummary summary;
  RunOptions options = run_options_;
  options.threads = choice.all_cores ? usable_cores() : 1;
  RunHost host(*this, k, expected_run_ms(read_history(history_file_).entries, k, options.threads, machine_),
               clock.start_tick());
  try {
    result = calculate_pi(k, host, clock.start_tick(), options, &summary);
  } catch (const std::exception& error) {
    dialogs_.inform(this, QString::fromLocal8Bit(error.what()), QStringLiteral("ERROR"));
  }
  const std::int64_t elapsed_ms = clock.elapsed_ms();
  // The flag is set during a run only by a confirmed Stop or by closing the window.
  const bool stopped = result != kRunDone && stop_flag_;
  run_clock_ = nullptr;
  menuBar()->removeAction(stop_action_);
  stop_flag_ = true;

  keep_in_history(k,
                  result == kRunDone ? kOutcomeDone
                  : stopped          ? kOutcomeStopped
                                     : kOutcomeFailed,
                  elapsed_ms, summary);
  if (result == kRunDone) finish_run(k, elapsed_ms, summary);
  if (close_after_run_) close();
}

// The time line and the verdict; then the Finish box and the records with the new
// time, or, for digits that are not those of pi, a warning and no record.
void MainWindow::finish_run(int k, std::int64_t elapsed_ms, const RunSummary& summary) {
  log_->append(QString::fromStdString(output_line(elapsed_ms) + "\n") +
               QString::fromStdString(verdict_line(summary.verdict, summary.verified_digits, digit_count(k))));
  log_->viewport()->repaint();
  if (summary.verdict == Verdict::Wrong) {
    if (!close_after_run_) {
      dialogs_.inform(this, from_view(kWrongDigitsMessage), QStringLiteral("WRONG DIGITS"));
    }
    return;
  }
  if (!close_after_run_) {
    dialogs_.inform(this, QStringLiteral("PI calculation is done!\n") + QString::fromStdString(total_line(elapsed_ms)),
                    QStringLiteral("Finish"));
  }
  records_.update(k, static_cast<std::uint64_t>(elapsed_ms), summary.threads);
  const std::string lines = records_.text();
  log_->set_text(QString::fromStdString(lines));
  try {
    Records::save(records_file_, lines);
  } catch (const FileError& error) {
    dialogs_.inform(this, QString::fromLocal8Bit(error.what()), QStringLiteral("ERROR"));
  }
}

// The run waits while the question stands open; that time is not its own.
void MainWindow::keep_in_history(int k, std::string_view outcome, std::int64_t elapsed_ms, const RunSummary& summary) {
  try {
    append_history(history_file_, entry_of_run(k, outcome, elapsed_ms, summary, "vardis", machine_));
  } catch (const FileError& error) {
    if (!close_after_run_) {
      dialogs_.inform(this, QString::fromLocal8Bit(error.what()) + QStringLiteral("; the run is not in the history"),
                      QStringLiteral("ERROR"));
    }
  }
  if (history_window_) history_window_->reload();
}

void MainWindow::stop() {
  const PauseScope waiting(run_clock_);
  if (dialogs_.ask(this, QStringLiteral("Will you stop calculation ?"), QStringLiteral("Stop"))) {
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
  const std::vector<stress::StressCpu> cpus = stress::allowed_stress_cpus();
  const std::optional<StressChoice> choice = dialogs_.choose_stress(this, cpus);
  if (!choice) return;
  delete stress_window_;
  stress_window_ = new StressWindow(dialogs_, *choice, cpus, run_options_.directory, this);
  stress_window_->show();
}

void MainWindow::help() {
  QString found;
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
    help_window_ = new QTextBrowser(this);
    help_window_->setWindowFlag(Qt::Window);
    help_window_->setAttribute(Qt::WA_QuitOnClose, false);
    help_window_->setOpenExternalLinks(true);
    help_window_->resize(kHelpWidth, kHelpHeight);
  }
  help_window_->setSource(QUrl::fromLocalFile(found));
  const QString title = help_window_->documentTitle();
  help_window_->setWindowTitle(title.isEmpty() ? QStringLiteral("Vardis Help") : title);
  help_window_->show();
  help_window_->raise();
  help_window_->activateWindow();
}

// During a run the window stays until the run has seen the stop and cleaned up.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (running()) {
    stop_flag_ = true;
    close_after_run_ = true;
    event->ignore();
    return;
  }
  if (stress_window_ && stress_window_->running()) {
    close_after_run_ = true;
    connect(stress_window_, &StressWindow::finished, this, &MainWindow::close, Qt::UniqueConnection);
    stress_window_->close();
    event->ignore();
    return;
  }
  if (help_window_) help_window_->close();
  if (history_window_) history_window_->close();
  event->accept();
}

QIcon application_icon() {
  init_shell_resources();
  return QIcon(QStringLiteral(":/vardis/vardis.png"));
}

QStringList default_help_files() {
  const QDir program_dir(QCoreApplication::applicationDirPath());
  return {QDir::cleanPath(program_dir.filePath(QStringLiteral("help/") + QLatin1String(kHelpFileName))),
          QDir::cleanPath(
              program_dir.filePath(QStringLiteral(VARDIS_HELP_RELATIVE_DIR "/") + QLatin1String(kHelpFileName)))};
}

}  // namespace vardis::shell
