#pragma once
// Every modal question the window asks goes through Dialogs, so that tests can
// answer them from a script instead of clicking boxes.

#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

#include "stress/stress_test.h"

class QCheckBox;
class QComboBox;

namespace vardis::shell {

// What the size dialog returns: the size exponent k (0 when cancelled), and
// whether the run is to use every core (unchecked: the classic single-thread
// score, the only kind that enters the records).
struct SizeChoice {
  int k = 0;
  bool all_cores = false;
};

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
  // The size dialog.
  virtual SizeChoice choose_size(QWidget* parent) = 0;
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
  SizeChoice choose_size(QWidget* parent) override;
  std::optional<StressChoice> choose_stress(QWidget* parent, const std::vector<stress::StressCpu>& cpus) override;
  void show_about(QWidget* parent) override;
  void inform(QWidget* parent, const QString& text, const QString& caption) override;
  bool ask(QWidget* parent, const QString& text, const QString& caption) override;
  QString choose_save_file(QWidget* parent, const QString& caption, const QString& suggested_name) override;
};

// "Setting": a drop-down of the twelve sizes, the first one selected, the
// check box "Use all cores" (unchecked) under it, and OK.
class SizeDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit SizeDialog(QWidget* parent = nullptr);
  // k of the selected size.
  int size_exponent() const;
  QComboBox* size_list() const { return sizes_; }
  QCheckBox* all_cores_box() const { return all_cores_; }

 private:
  QComboBox* sizes_;
  QCheckBox* all_cores_;
};

// "About Vardis".
class AboutBox final : public QDialog {
  Q_OBJECT

 public:
  explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace vardis::shell
