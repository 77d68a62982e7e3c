// The window's stress test: the dialog's defaults, a real cycle of the
// smallest size over the CPUs with scripted answers, and Stop.

#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "records/history.h"
#include "scripted_dialogs.h"
#include "shell/main_window.h"
#include "shell/stress_window.h"
#include "platform/parallel.h"
#include "stress/stress_log.h"

using vardis::shell::MainWindow;
using vardis::shell::StressChoice;
using vardis::shell::StressDialog;
using vardis::shell::StressWindow;
using vardis::shell::testing::ScriptedDialogs;

namespace {

// Long enough for any machine, under any sanitizer: a failure, not a figure.
constexpr int kPatienceMs = 600'000;
// Size value the dialog reports when only its first size box is ticked; the cycle and Calculate
// tests use it as the smallest size.
constexpr int k16K = 14;

}  // namespace

// Each test drives a fresh main window over its own temporary folder, with scripted dialogs
// answering in place of the user.
class StressWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Builds the folder, the scripted dialogs and a shown MainWindow rooted in that folder, then
  // records the allowed CPUs so tests can build choices from them.
  void init();
  // The window is destroyed before the folder it was given.
  void cleanup();

  void dialog_ticks_a_light_and_a_heavy_size_and_every_cpu();
  void cycle_fills_the_grid_and_ends_with_the_verdict();
  void stop_asks_then_ends_the_test();
  void calculate_waits_for_the_stress_test();

 private:
  // Scripts the dialog's answer before triggering the menu command, so the command reads it at
  // once; the returned reference assumes the command created a stress window.
  StressWindow& start(const StressChoice& choice);
  // Fails the test when no top-level menu action has exactly this text.
  void trigger(const QString& text);

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<ScriptedDialogs> dialogs_;
  std::unique_ptr<MainWindow> window_;
  // The CPUs the process may run on, taken once per test in init.
  std::vector<vardis::stress::StressCpu> cpus_;
};

void StressWindowTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  dialogs_ = std::make_unique<ScriptedDialogs>();
  window_ = std::make_unique<MainWindow>(*dialogs_, QStringList{}, dir_->path().toStdString());
  window_->show();
  cpus_ = vardis::allowed_cpus();
}

void StressWindowTest::cleanup() {
  window_.reset();
  dir_.reset();
}

void StressWindowTest::trigger(const QString& text) {
  for (QAction* action : window_->menuBar()->actions()) {
    if (action->text() == text) return action->trigger();
  }
  QFAIL(qPrintable(QStringLiteral("no menu command ") + text));
}

StressWindow& StressWindowTest::start(const StressChoice& choice) {
  dialogs_->stress = choice;
  trigger(QStringLiteral("Stress test..."));
  return *window_->stress_window();
}

void StressWindowTest::dialog_ticks_a_light_and_a_heavy_size_and_every_cpu() {
  StressDialog dialog(cpus_);
  const StressChoice choice = dialog.choice();
  // Defaults: sizes 16 and 22, every allowed CPU, 60 seconds per CPU, and CPUs one at a time.
  QCOMPARE(choice.sizes, (std::vector<int>{16, 22}));
  QCOMPARE(choice.cpus.size(), cpus_.size());
  QCOMPARE(choice.seconds_per_cpu, 60);
  QVERIFY(!choice.all_at_once);
  // With every size unticked the dialog counts as empty.
  for (QCheckBox* box : dialog.size_boxes) box->setChecked(false);
  QVERIFY(dialog.empty());
  dialog.size_boxes[0]->setChecked(true);
  dialog.all_at_once->setChecked(true);
  dialog.seconds->setValue(5);
  QCOMPARE(dialog.choice().sizes, std::vector<int>{k16K});
  QVERIFY(dialog.choice().all_at_once);
  QCOMPARE(dialog.choice().seconds_per_cpu, 5);
}

void StressWindowTest::cycle_fills_the_grid_and_ends_with_the_verdict() {
  // One second on each CPU in turn at the smallest size; the CPU list starts empty and is filled
  // with every allowed CPU.
  StressChoice choice{{k16K}, {}, 1, false};
  for (const auto& cpu : cpus_) choice.cpus.push_back(cpu.cpu);
  StressWindow& stress = start(choice);
  QSignalSpy finished(&stress, &StressWindow::finished);
  QVERIFY(stress.running());
  // A timeout here means the cycle never ended.
  QVERIFY(finished.wait(kPatienceMs));
  QVERIFY(!stress.running());
  QCOMPARE(stress.grid()->rowCount(), static_cast<int>(cpus_.size()));
  for (int row = 0; row < stress.grid()->rowCount(); ++row) {
    // Each CPU has one row, whose column 2 must show at least 1 and column 3 exactly 0.
    QVERIFY(stress.grid()->item(row, 2)->text().toInt() >= 1);
    QCOMPARE(stress.grid()->item(row, 3)->text(), QStringLiteral("0"));
  }
  QVERIFY(stress.verdict()->isVisible());
  QVERIFY(stress.verdict()->toPlainText().contains(QStringLiteral("no errors")));
  QCOMPARE(stress.result().exit_status(0), 0);
  QVERIFY(QFile::exists(dir_->filePath(QString::fromLatin1(vardis::stress::kStressLogName.data()))));
  // No run's folder or result is left; the records are untouched.
  QDir dir(dir_->path());
  // Of the entries matching stress-*, only the stress log may remain.
  QCOMPARE(dir.entryList({QStringLiteral("stress-*")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
           QStringList{QString::fromLatin1(vardis::stress::kStressLogName.data())});
  // The stress test writes no pi_data.txt and adds no history entries, but it bumps the
  // stress-test count to 1.
  QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pi_data.txt"))));
  const vardis::History history = vardis::read_history(dir_->filePath(QStringLiteral("history.jsonl")).toStdString());
  QCOMPARE(history.stress_tests, std::size_t{1});
  QVERIFY(history.entries.empty());
}

void StressWindowTest::stop_asks_then_ends_the_test() {
  // An hour on one CPU keeps the test running while Stop is tried.
  StressWindow& stress = start(StressChoice{{20}, {cpus_.front().cpu}, 3600, false});
  QSignalSpy finished(&stress, &StressWindow::finished);
  // Answers are used in order: the first Stop gets No, the second Yes.
  dialogs_->answers = {false, true};
  stress.stop();  // No: it goes on
  QVERIFY(stress.running());
  stress.stop();  // Yes
  QVERIFY(finished.wait(kPatienceMs));
  QVERIFY(stress.result().stopped);
  // Dialogs are recorded as they are shown: the stress setup, the first question, the resume
  // notice after No, then the question again.
  QCOMPARE(dialogs_->shown,
           (QStringList{QStringLiteral("Stress test"), QStringLiteral("Stop? Will you stop calculation ?"),
                        QStringLiteral("Confirmation: Calculation will resume."),
                        QStringLiteral("Stop? Will you stop calculation ?")}));
}

void StressWindowTest::calculate_waits_for_the_stress_test() {
  StressWindow& stress = start(StressChoice{{20}, {cpus_.front().cpu}, 3600, false});
  QSignalSpy finished(&stress, &StressWindow::finished);
  // The size is scripted so that, if Calculate went on to its Setting dialog, the check below
  // would see it shown.
  dialogs_->sizes = {k16K};
  trigger(QStringLiteral("Calculate(&C)"));
  QCOMPARE(dialogs_->shown.last(),
           QStringLiteral("Stress test: A stress test is running: stop it before a calculation."));
  QVERIFY(!dialogs_->shown.contains(QStringLiteral("Setting")));
  // Closing the window is what stops the hour-long test; otherwise the wait below would time out.
  stress.close();  // closing stops it
  QVERIFY(finished.wait(kPatienceMs));
}

QTEST_MAIN(StressWindowTest)
#include "test_stress_window.moc"
