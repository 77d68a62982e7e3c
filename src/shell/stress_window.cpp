/*
 * Provides the dialog that chooses a stress test and the window that runs it. StressWindow copies
 * the chosen CPUs, sizes and time into plan_, then starts a worker thread that runs run_stress
 * with a PiRunner. On that thread, Events writes the stress log and posts each run's start and end
 * to the window's thread with queued calls, where the grid is updated. At the end the worker
 * appends the test to the history and posts done(), which joins the thread, shows the verdict and
 * emits finished. A stop sets the atomic stop_requested_, which the runner's callback reads.
 */
#include "shell/stress_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <unistd.h>

#include "summary/sizes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/machine.h"
#include "records/history.h"
#include "shell/dialogs.h"
#include "shell/qt_text.h"
#include "platform/parallel.h"
#include "stress/pi_runner.h"
#include "stress/stress_log.h"

namespace vardis::shell {

namespace {

using namespace vardis::stress;

constexpr int kDefaultSeconds = 60;
constexpr int kLongestSeconds = 24 * 3600;
constexpr int kCpusPerRow = 8;
constexpr int kWidth = 520;
constexpr int kHeight = 420;
// A light size held in cache and a heavy one that streams memory find different faults.
constexpr int kLightSize = 16;  // 64K
constexpr int kHeavySize = 22;  // 4M

// The grid's columns in order; kColumnCount counts them and has to stay last.
enum Column { kCpuColumn, kCoreColumn, kRunsColumn, kErrorsColumn, kNowColumn, kColumnCount };

QString cpu_label(const StressCpu& cpu) { return QStringLiteral("CPU %1").arg(cpu.cpu); }

}  // namespace

StressDialog::StressDialog(const std::vector<StressCpu>& cpus, QWidget* parent) : QDialog(parent), cpus_(cpus) {
  setWindowTitle(QStringLiteral("Stress test"));
  auto* layout = new QVBoxLayout(this);

  auto* sizes = new QGroupBox(QStringLiteral("Sizes, run in turn"), this);
  auto* size_grid = new QGridLayout(sizes);
  // One box per size exponent, six to a row; only the light and the heavy size start checked.
  for (int k = kMinSizeExponent; k <= kMaxSizeExponent; ++k) {
    auto* box = new QCheckBox(from_view(short_size_name(k)), sizes);
    box->setChecked(k == kLightSize || k == kHeavySize);
    const int index = k - kMinSizeExponent;
    // Example: the size at index 7 goes to row 1, column 1.
    size_grid->addWidget(box, index / 6, index % 6);
    size_boxes.push_back(box);
  }
  layout->addWidget(sizes);

  auto* cpu_group = new QGroupBox(QStringLiteral("CPUs"), this);
  auto* cpu_grid = new QGridLayout(cpu_group);
  for (std::size_t i = 0; i < cpus_.size(); ++i) {
    auto* box = new QCheckBox(cpu_label(cpus_[i]), cpu_group);
    box->setToolTip(QStringLiteral("core %1, package %2").arg(cpus_[i].core).arg(cpus_[i].package));
    box->setChecked(true);
    // Eight CPUs to a row: the CPU at index 10 lands at row 1, column 2.
    cpu_grid->addWidget(box, static_cast<int>(i) / kCpusPerRow, static_cast<int>(i) % kCpusPerRow);
    cpu_boxes.push_back(box);
  }
  layout->addWidget(cpu_group);

  auto* time_row = new QHBoxLayout;
  time_row->addWidget(new QLabel(QStringLiteral("Time per CPU:"), this));
  seconds = new QSpinBox(this);
  // From one second up to 24 hours per CPU.
  seconds->setRange(1, kLongestSeconds);
  seconds->setValue(kDefaultSeconds);
  seconds->setSuffix(QStringLiteral(" s"));
  time_row->addWidget(seconds);
  time_row->addStretch();
  layout->addLayout(time_row);

  // The two buttons share a parent, so Qt keeps them exclusive; only all_at_once is kept, and one
  // CPU at a time is the choice whenever it is unchecked.
  auto* one_at_a_time = new QRadioButton(QStringLiteral("One CPU at a time"), this);
  one_at_a_time->setChecked(true);
  all_at_once = new QRadioButton(QStringLiteral("All CPUs at once"), this);
  layout->addWidget(one_at_a_time);
  layout->addWidget(all_at_once);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Box order maps back to values: size box i stands for kMinSizeExponent + i, and CPU box i stands
// for cpus_[i].cpu.
StressChoice StressDialog::choice() const {
  StressChoice choice;
  for (std::size_t i = 0; i < size_boxes.size(); ++i)
    if (size_boxes[i]->isChecked()) choice.sizes.push_back(kMinSizeExponent + static_cast<int>(i));
  for (std::size_t i = 0; i < cpu_boxes.size(); ++i)
    if (cpu_boxes[i]->isChecked()) choice.cpus.push_back(cpus_[i].cpu);
  choice.seconds_per_cpu = seconds->value();
  choice.all_at_once = all_at_once->isChecked();
  return choice;
}

// True when no size or no CPU is checked, which leaves nothing to run.
bool StressDialog::empty() const {
  const StressChoice chosen = choice();
  return chosen.sizes.empty() || chosen.cpus.empty();
}

// The log file, and the grid through the window's event loop.
class StressWindow::Events final : public StressEvents {
 public:
  Events(StressWindow& window, std::filesystem::path log) : window_(window), log_(std::move(log)) {}
  // Runs on the worker thread: the log is written here, while the grid change is queued to the
  // window's thread, which is where widgets are touched.
  void run_started(const StressCpu& cpu, int k, int run, int round) override {
    log_.run_started(cpu, k, run, round);
    const int row = row_of(cpu);
    QMetaObject::invokeMethod(
        &window_, [this, row, k, run] { window_.started(row, k, run); }, Qt::QueuedConnection);
  }
  void run_ended(const StressCpu& cpu, int k, int run, const RunReport& report) override {
    log_.run_ended(cpu, k, run, report);
    const int row = row_of(cpu);
    // report is captured by value, so the queued call has its own copy after this function
    // returns.
    QMetaObject::invokeMethod(
        &window_, [this, row, report] { window_.ended(row, report); }, Qt::QueuedConnection);
  }
  StressLog& log() { return log_; }

 private:
  // A CPU's row is its index in plan_.cpus, the order in which the grid rows were filled.
  int row_of(const StressCpu& cpu) const {
    const auto& cpus = window_.plan_.cpus;
    return static_cast<int>(std::ranges::find(cpus, cpu.cpu, &StressCpu::cpu) - cpus.begin());
  }
  StressWindow& window_;
  StressLog log_;
};

StressWindow::StressWindow(Dialogs& dialogs, const StressChoice& choice, const std::vector<StressCpu>& cpus,
                           std::filesystem::path directory, QWidget* parent)
    : QWidget(parent, Qt::Window),
      dialogs_(dialogs),
      directory_(std::move(directory)),
      status_(new QLabel(this)),
      grid_(new QTableWidget(this)),
      stop_button_(new QPushButton(QStringLiteral("Stop"), this)),
      verdict_(new QPlainTextEdit(this)) {
  setWindowTitle(QStringLiteral("Stress test"));
  setAttribute(Qt::WA_QuitOnClose, false);
  // plan_.cpus follows the order of the chosen CPU numbers, each looked up in the full list; that
  // order also sets the grid rows.
  for (const int cpu : choice.cpus) plan_.cpus.push_back(*std::ranges::find(cpus, cpu, &StressCpu::cpu));
  plan_.sizes = choice.sizes;
  plan_.per_cpu = std::chrono::seconds(choice.seconds_per_cpu);
  plan_.all_at_once = choice.all_at_once;

  grid_->setColumnCount(kColumnCount);
  grid_->setHorizontalHeaderLabels({QStringLiteral("CPU"), QStringLiteral("Core"), QStringLiteral("Runs"),
                                    QStringLiteral("Errors"), QStringLiteral("Running now")});
  grid_->setRowCount(static_cast<int>(plan_.cpus.size()));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  for (int row = 0; row < grid_->rowCount(); ++row) {
    const StressCpu& cpu = plan_.cpus[static_cast<std::size_t>(row)];
    // Runs and Errors start at 0, and ended() counts them up in the cells' own text.
    const QStringList cells = {QString::number(cpu.cpu), QString::number(cpu.core), QStringLiteral("0"),
                               QStringLiteral("0"), QString()};
    for (int column = 0; column < kColumnCount; ++column)
      grid_->setItem(row, column, new QTableWidgetItem(cells[column]));
  }
  verdict_->setReadOnly(true);
  verdict_->hide();
  QFont fixed = verdict_->font();
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFamily(QStringLiteral("Monospace"));
  verdict_->setFont(fixed);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(grid_);
  layout->addWidget(verdict_);
  layout->addWidget(stop_button_, 0, Qt::AlignRight);
  connect(stop_button_, &QPushButton::clicked, this, &StressWindow::stop);
  resize(kWidth, kHeight);

  const std::filesystem::path log = directory_ / kStressLogName;
  status_->setText(QStringLiteral("Running; log: %1").arg(QString::fromStdString(log.string())));
  // events_ and plan_ are complete before the thread starts, because the worker reads both.
  events_ = std::make_unique<Events>(*this, log);
  worker_ = std::thread([this] {
    StressResult result;
    QString failure;
    try {
      // A FileError from here or from the run skips the rest of the block and reaches the outer
      // catch, which reports that the log could not be kept.
      events_->log().begin(plan_, static_cast<int>(::getpid()), query_system().version);
      PiRunner runner(
          directory_, std::nullopt, [this] { return stop_requested_.load(); }, pin_current_thread);
      const std::int64_t start_ms = tick_ms();
      // Blocks the worker until every run has ended or the stop is seen.
      result = run_stress(plan_, runner, *events_, tick_ms);
      events_->log().end(result, result.exit_status(0));
      // A failed history append is caught on its own, so the test's result still reaches the
      // window.
      try {
        append_stress_history(directory_ / kHistoryFileName, plan_, result,
                              result.stopped ? kOutcomeStopped : kOutcomeDone, tick_ms() - start_ms, "vardis",
                              query_system());
      } catch (const FileError& error) {
        failure = QString::fromLocal8Bit(error.what()) + QStringLiteral("; the stress test is not in the history.");
      }
    } catch (const FileError& error) {
      failure = QString::fromLocal8Bit(error.what()) + QStringLiteral("; the stress test could not keep its log.");
    }
    // Posted on every path, with a default result when the log could not start, so done() always
    // runs and joins the thread.
    QMetaObject::invokeMethod(
        this, [this, result, failure] { done(result, failure); }, Qt::QueuedConnection);
  });
}

StressWindow::~StressWindow() {
  // A window destroyed mid-test stops the runs and waits for the worker before its members go.
  stop_requested_ = true;
  if (worker_.joinable()) worker_.join();
}

void StressWindow::started(int row, int k, int run) {
  grid_->item(row, kNowColumn)->setText(QStringLiteral("%1, run %2").arg(from_view(short_size_name(k))).arg(run));
}

void StressWindow::ended(int row, const RunReport& report) {
  grid_->item(row, kNowColumn)->setText(QString());
  // A stopped run is not counted.
  if (report.verdict == RunVerdict::Stopped) return;
  QTableWidgetItem* runs = grid_->item(row, kRunsColumn);
  runs->setText(QString::number(runs->text().toInt() + 1));
  if (report.verdict == RunVerdict::Wrong) {
    QTableWidgetItem* errors = grid_->item(row, kErrorsColumn);
    errors->setText(QString::number(errors->text().toInt() + 1));
    // A run with wrong digits turns its whole row red.
    for (int column = 0; column < kColumnCount; ++column) grid_->item(row, column)->setForeground(Qt::red);
  }
}

void StressWindow::done(const StressResult& result, const QString& failure) {
  // done() is the last call the worker posts, so this join waits only for the worker's lambda to
  // return.
  worker_.join();
  finished_ = true;
  result_ = result;
  stop_button_->hide();
  // The order of the checks sets precedence: a stop first, then wrong digits, then failed runs.
  const QString verdict = result.stopped          ? QStringLiteral("Stopped.")
                          : result.any_errors()   ? QStringLiteral("WRONG DIGITS: a CPU made an error.")
                          : result.any_failures() ? QStringLiteral("Done; some runs failed.")
                                                  : QStringLiteral("Done: every run verified.");
  status_->setText(failure.isEmpty() ? verdict : verdict + QLatin1Char(' ') + failure);
  if (!result.cpus.empty()) {
    verdict_->setPlainText(QString::fromStdString(verdict_table(result)));
    verdict_->show();
  }
  // finished lets the main window carry out a close that it held back.
  emit finished();
  // A close asked for while the test ran is carried out now.
  if (close_after_stop_) close();
}

void StressWindow::stop() {
  if (!running()) return;
  if (dialogs_.ask(this, QStringLiteral("Will you stop calculation ?"), QStringLiteral("Stop"))) {
    // The worker sees this through the runner's stop callback.
    stop_requested_ = true;
    status_->setText(QStringLiteral("Stopping..."));
  } else {
    dialogs_.inform(this, QStringLiteral("Calculation will resume."), QStringLiteral("Confirmation"));
  }
}

// A running test is stopped first; the window goes once the runs have cleaned up.
void StressWindow::closeEvent(QCloseEvent* event) {
  // A close during a test asks it to stop and is held back; done() calls close() again once the
  // runs have ended.
  if (running()) {
    stop_requested_ = true;
    close_after_stop_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace vardis::shell
