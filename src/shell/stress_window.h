#pragma once
// The window's stress test: a dialog for the plan, then a window with a grid
// of the CPUs that fills in as the pinned runs end, Stop, and the verdict.
// The runs go on a thread of their own, so the window stays responsive; their
// events reach the grid through the event loop.

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "shell/dialogs.h"
#include "stress/stress_test.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace vardis::shell {

// "Stress test": the sizes (64K and 4M ticked: one held in cache, one that
// streams memory), the CPUs (all ticked), the time per CPU, and one CPU at a
// time or all at once.
class StressDialog final : public QDialog {
  Q_OBJECT

 public:
  StressDialog(const std::vector<stress::StressCpu>& cpus, QWidget* parent = nullptr);
  StressChoice choice() const;
  // Nothing to run: no size or no CPU ticked.
  bool empty() const;

  std::vector<QCheckBox*> size_boxes;
  std::vector<QCheckBox*> cpu_boxes;
  QSpinBox* seconds = nullptr;
  QRadioButton* all_at_once = nullptr;

 private:
  std::vector<stress::StressCpu> cpus_;
};

class StressWindow final : public QWidget {
  Q_OBJECT

 public:
  // Starts the test at once; its log is stress-log.jsonl in `directory`.
  StressWindow(Dialogs& dialogs, const StressChoice& choice, const std::vector<stress::StressCpu>& cpus,
               std::filesystem::path directory, QWidget* parent = nullptr);
  ~StressWindow() override;

  bool running() const { return worker_.joinable() && !finished_; }
  // Asks as for a run, then stops the test.
  void stop();
  QTableWidget* grid() const { return grid_; }
  QPlainTextEdit* verdict() const { return verdict_; }
  const stress::StressResult& result() const { return result_; }

 signals:
  void finished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class Events;
  void started(int row, int k, int run);
  void ended(int row, const stress::RunReport& report);
  void done(const stress::StressResult& result, const QString& failure);

  Dialogs& dialogs_;
  stress::StressPlan plan_;
  std::filesystem::path directory_;
  QLabel* status_;
  QTableWidget* grid_;
  QPushButton* stop_button_;
  QPlainTextEdit* verdict_;
  std::atomic<bool> stop_requested_ = false;
  bool finished_ = false;
  bool close_after_stop_ = false;
  stress::StressResult result_;
  std::unique_ptr<Events> events_;
  std::thread worker_;
};

}  // namespace vardis::shell
