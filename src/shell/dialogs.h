#pragma once
// Every modal question the window asks goes through Dialogs, so that tests can
// answer them from a script instead of clicking boxes.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "driver/calculate_pi.h"
#include "platform/machine.h"
#include "records/history.h"
#include "stress/stress_test.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTreeWidget;

namespace vardis::shell {

// What the size dialog returns: the size exponent k (0 when cancelled), and
// whether the run is to use every core (unchecked: the classic single-thread
// score, the only kind that enters the records).
struct SizeChoice {
  int k = 0;
  bool all_cores = false;
};

// An extended size (64M .. 1G) as the size dialog lists it: this machine's
// best verified time from the history (unset when it has none) and what a
// run of it takes here (run_needs).
struct ExtendedSizeFacts {
  int k = 0;
  std::optional<std::int64_t> best_ms;
  RunNeeds needs;
};

// Every extended size, with its best time on `machine` among `entries` and
// run_needs(k, options).
std::vector<ExtendedSizeFacts> extended_size_facts(const std::vector<HistoryEntry>& entries, const SystemInfo& machine,
                                                   const RunOptions& options);

// What the stress dialog returns.
struct StressChoice {
  std::vector<int> sizes;  // size exponents, taken in turn
  std::vector<int> cpus;
  int seconds_per_cpu = 60;
  bool all_at_once = false;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The size dialog, its second group listing `extended`.
  virtual SizeChoice choose_size(QWidget* parent, const std::vector<ExtendedSizeFacts>& extended) = 0;
  // The stress test's dialog over the CPUs this process may use; unset when cancelled.
  virtual std::optional<StressChoice> choose_stress(QWidget* parent, const std::vector<stress::StressCpu>& cpus) = 0;
  virtual void show_about(QWidget* parent) = 0;
  // A message with an OK button.
  virtual void inform(QWidget* parent, const QString& text, const QString& caption) = 0;
  // A question with Yes and No buttons; true for Yes.
  virtual bool ask(QWidget* parent, const QString& text, const QString& caption) = 0;
  // Where to save a file: its path, or "" when cancelled.
  virtual QString choose_save_file(QWidget* parent, const QString& caption, const QString& suggested_name) = 0;
};

// The real boxes: QMessageBox and the two dialogs below.
class WidgetDialogs final : public Dialogs {
 public:
  SizeChoice choose_size(QWidget* parent, const std::vector<ExtendedSizeFacts>& extended) override;
  std::optional<StressChoice> choose_stress(QWidget* parent, const std::vector<stress::StressCpu>& cpus) override;
  void show_about(QWidget* parent) override;
  void inform(QWidget* parent, const QString& text, const QString& caption) override;
  bool ask(QWidget* parent, const QString& text, const QString& caption) override;
  QString choose_save_file(QWidget* parent, const QString& caption, const QString& suggested_name) override;
};

// "Setting": a drop-down of the twelve sizes of the records, the first one
// selected; under it the group "Extended sizes (not kept in the records)", a
// list of 64M .. 1G with this machine's best time and the memory and disk
// each takes (a row chosen there is the size, until the drop-down is used
// again); the check box "Use all cores" (unchecked), and OK.
class SizeDialog final : public QDialog {
  Q_OBJECT

 public:
  // Without facts, the extended sizes are listed with no best time and the
  // needs of a run with this machine's memory.
  explicit SizeDialog(QWidget* parent = nullptr, std::vector<ExtendedSizeFacts> extended = {});
  // k of the selected size.
  int size_exponent() const;
  QComboBox* size_list() const { return sizes_; }
  QTreeWidget* extended_list() const { return extended_; }
  QCheckBox* all_cores_box() const { return all_cores_; }

 private:
  QComboBox* sizes_;
  QTreeWidget* extended_;
  QCheckBox* all_cores_;
};

// "About Vardis".
class AboutBox final : public QDialog {
  Q_OBJECT

 public:
  explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace vardis::shell
