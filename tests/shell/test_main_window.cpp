// The window's commands and run control, with a real 16K run and scripted dialogs.
// Each test runs in a fresh working directory, where the window keeps "I" and the
// run writes its work files and pi_data.txt.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <csignal>
#include <functional>
#include <memory>

#include "summary/sizes.h"
#include "platform/machine.h"
#include "records/history.h"
#include "driver/progress.h"
#include "platform/clock.h"
#include "scripted_dialogs.h"
#include "platform/parallel.h"
#include "shell/history_window.h"
#include "shell/log_view.h"
#include "shell/main_window.h"
#include "shell/signal_close.h"
#include "tmpfs_dir.h"

using vardis::shell::AboutBox;
using vardis::shell::CloseOnSignal;
using vardis::shell::HistoryWindow;
using vardis::shell::MainWindow;
using vardis::shell::SizeDialog;
using vardis::shell::testing::ScriptedDialogs;

namespace {

// Menu bar texts exactly as the window's actions carry them; trigger() and menu() match these
// strings. Stop is on the bar only while a run is going.
const QString kCalculate = QStringLiteral("Calculate(&C)");
const QString kAbout = QStringLiteral("About...(&A)");
const QString kHelp = QStringLiteral("Help(&H)");
const QString kStop = QStringLiteral("Stop(&S)");
const QString kHistory = QStringLiteral("History");
const QString kStress = QStringLiteral("Stress test...");
const QStringList kIdleMenu = {kCalculate, kAbout, kHelp, kHistory, kStress};
const QStringList kRunMenu = {kCalculate, kAbout, kHelp, kHistory, kStress, kStop};

// Boxes as ScriptedDialogs records them: "Setting" for the size dialog, "<caption>: <text>" for a
// message, and "<caption>? <text>" for a question. shown_boxes() takes the time line off the
// Finish box, so kFinishBox matches it whole.
const QString kSetting = QStringLiteral("Setting");
const QString kStartBox = QStringLiteral("Start: Now start to calculate   16K digits of PI.");
const QString kFinishBox = QStringLiteral("Finish: PI calculation is done!");
const QString kStopQuestion = QStringLiteral("Stop? Will you stop calculation ?");
const QString kResumeBox = QStringLiteral("Confirmation: Calculation will resume.");
const QString kRefusedBox = QStringLiteral("Now calculating...: If you will do over again, please stop!");

// Size exponent of the smallest run: 2^14 = 16384 digits, named 16K.
constexpr int k16K = 14;
// The first log line of a 16K run; the log must start with it both during the run and when it
// finishes.
const QString kFirstLine16K = QStringLiteral("  16K Calculation Start.  13 iterations.\n");

// Records with a 1M time and none for 16K.
QByteArray seeded_records() {
  // Builds one records line per size exponent from kMinSizeExponent to kMaxRecordSizeExponent.
  // Only k = 20 (1M) gets a time; every other size says "Not calculated." The run check expects
  // twelve lines in I, and a 16K run may change only the first.
  QByteArray text;
  for (int k = vardis::kMinSizeExponent; k <= vardis::kMaxRecordSizeExponent; ++k) {
    // The size name is taken as exactly five bytes, so names are right-aligned with spaces, as in
    // "[  16K]".
    const QByteArray name(vardis::size_name(k).data(), 5);
    if (k == 20) {
      text += "+ 000h 01m 23s    [" + name + "]\n";
    } else {
      text += "- Not calculated. [" + name + "]\n";
    }
  }
  return text;
}

// Returns "<missing>" when the file cannot be opened, so a comparison fails visibly instead of
// matching an empty file.
QByteArray read_file(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY and QCOMPARE return only from this helper on failure. The caller goes on, and its own
// later checks then fail on the file's content.
void write_file(const QString& name, const QByteArray& data) {
  QFile file(name);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(data), data.size());
}

// Work files of a run end in .dat; after a finished, stopped or abandoned run the working
// directory must hold none.
QStringList work_files() { return QDir::current().entryList({QStringLiteral("*.dat")}, QDir::Files); }

}  // namespace

// Each slot gets a fresh working directory and fresh scripted dialogs from init(). It opens its
// own window, which cleanup() destroys.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void run_shows_progress_then_records();
  void wrong_digits_warn_and_keep_the_records();
  void calculate_during_run_is_refused();
  void stop_answered_no_lets_run_finish();
  void stop_answered_yes_abandons_run();
  void question_time_is_left_out_of_the_run();
  void closing_window_stops_run_then_closes_data();
  void closing_window_stops_run_then_closes();
  void cancel_in_size_dialog_starts_nothing();
  void help_without_document_says_where_it_looked();
  void help_opens_document();
  void size_dialog_returns_exponent_or_zero_data();
  void size_dialog_returns_exponent_or_zero();
  void size_dialog_lists_extended_sizes_with_best_time_and_needs();
  void too_little_disk_is_said_before_anything_starts();
  void history_of_both_front_ends_in_table_and_chart();
  void history_exports_csv();
  void memory_refusal_adds_an_english_line_and_is_in_the_history();
  void data_directory_holds_every_file();
  void file_error_box_names_the_folder_and_what_to_do_data();
  void file_error_box_names_the_folder_and_what_to_do();
  void about_box_names_linux();
  void zero_second_record_survives_a_restart_and_another_size();
  void all_cores_run_stays_out_of_the_records();
  void a_failed_save_is_said_once_and_keeps_the_other_data();
  void a_failed_save_is_said_once_and_keeps_the_other();

 private:
  MainWindow& open_window(QStringList help_files = {});
  QStringList menu() const;
  // The boxes shown, the Finish box's time line checked and taken off.
  QStringList shown_boxes() const;
  void trigger(const QString& text);
  // Runs `action` from inside the next run, at its first event pump.
  void during_run(std::function<void()> action);

  // window_ is declared after dialogs_ and holds a reference to *dialogs_. It is therefore
  // destroyed first, and cleanup() resets it before init() can replace the dialogs.
  std::unique_ptr<QTemporaryDir> dir_;
  QString previous_dir_;
  std::unique_ptr<ScriptedDialogs> dialogs_;
  std::unique_ptr<MainWindow> window_;
};

// The scripted dialogs are remade here, so each slot starts with no scripted sizes, answers or
// hooks and an empty shown list.
void MainWindowTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  previous_dir_ = QDir::currentPath();
  QVERIFY(QDir::setCurrent(dir_->path()));
  dialogs_ = std::make_unique<ScriptedDialogs>();
}

// Window first, then the old working directory, then the scratch directory with every file the run
// left.
void MainWindowTest::cleanup() {
  window_.reset();
  QDir::setCurrent(previous_dir_);
  dir_.reset();
}

// help_files are the places the window looks for the help document, in that order; empty means
// none.
MainWindow& MainWindowTest::open_window(QStringList help_files) {
  window_ = std::make_unique<MainWindow>(*dialogs_, std::move(help_files));
  window_->show();
  return *window_;
}

// Top-level actions in menu bar order, compared with kIdleMenu or kRunMenu.
QStringList MainWindowTest::menu() const {
  QStringList texts;
  for (const QAction* action : window_->menuBar()->actions()) texts << action->text();
  return texts;
}

// The Finish box ends in "\nTotal <seconds with three decimals> s", which changes from run to run.
// It is cut off only when it is there at the very end.
QStringList MainWindowTest::shown_boxes() const {
  const QRegularExpression time_line(QStringLiteral("\\nTotal \\d+\\.\\d{3} s$"));
  QStringList boxes;
  for (QString box : dialogs_->shown) {
    // Left whole when the time line is missing, so that the comparison shows it.
    if (box.startsWith(kFinishBox) && box.contains(time_line)) box.truncate(box.indexOf(time_line));
    boxes << box;
  }
  return boxes;
}

// The first top-level action with this exact text is triggered synchronously. Calculate returns
// only once its run and boxes are over, so checks after trigger(kCalculate) see the finished run.
void MainWindowTest::trigger(const QString& text) {
  for (QAction* action : window_->menuBar()->actions()) {
    if (action->text() == text) return action->trigger();
  }
  // QFAIL returns from this helper only; the slot goes on and fails on its next check.
  QFAIL(qPrintable(QStringLiteral("no menu command ") + text));
}

// Hooks the Start box and queues `action` on a zero timer instead of calling it inside the box. It
// then runs at the run's first event pump, after the run has begun. A later call replaces the
// earlier hook.
void MainWindowTest::during_run(std::function<void()> action) {
  dialogs_->on_box[QStringLiteral("Start")] = [action] { QTimer::singleShot(0, action); };
}

// With records seeded in I, a 16K run is watched at its first event pump and at its Finish box.
// Then the log, I, the work files and pi_data.txt are checked after it ends.
void MainWindowTest::run_shows_progress_then_records() {
  write_file(QStringLiteral("I"), seeded_records());
  MainWindow& window = open_window();
  QCOMPARE(window.log_view()->text().toLatin1(), seeded_records());
  QCOMPARE(menu(), kIdleMenu);

  dialogs_->sizes = {k16K};
  QStringList menu_in_run;
  QString log_in_run;
  bool progress_in_run = false;
  during_run([&] {
    menu_in_run = menu();
    log_in_run = window.log_view()->text();
    progress_in_run = window.progress_bar()->isVisible() && window.progress_label()->isVisible();
  });
  int progress_at_finish = -1;
  QString elapsed_at_finish;
  QString log_at_finish;
  dialogs_->on_box[QStringLiteral("Finish")] = [&] {
    log_at_finish = window.log_view()->text();
    progress_at_finish = window.progress_bar()->value();
    elapsed_at_finish = window.progress_label()->text();
  };
  QVERIFY(!window.progress_bar()->isVisible());
  trigger(kCalculate);

  QCOMPARE(shown_boxes(), QStringList({kSetting, kStartBox, kFinishBox}));
  // The progress bar under the log while the run goes on, with the time and the time left.
  QVERIFY(progress_in_run);
  // The bar's value at the Finish box must be well along; the label reads "<elapsed>, <remaining>
  // left".
  QVERIFY2(progress_at_finish > 500, qPrintable(QString::number(progress_at_finish)));
  QVERIFY2(QRegularExpression(QStringLiteral(R"(^0h \d\dm \d\ds, +\d+h \d\dm \d\ds left$)"))
               .match(elapsed_at_finish)
               .hasMatch(),
           qPrintable(elapsed_at_finish));
  QVERIFY(!window.progress_bar()->isVisible());
  QCOMPARE(menu_in_run, kRunMenu);
  QCOMPARE(menu(), kIdleMenu);
  QVERIFY2(log_in_run.startsWith(kFirstLine16K), qPrintable(log_in_run));

  // The Finish box comes after the progress, which ends with the time line and the verdict.
  QVERIFY2(log_at_finish.startsWith(kFirstLine16K), qPrintable(log_at_finish));
  QVERIFY2(log_at_finish.contains(QStringLiteral("Loop 1 finished.\n")), qPrintable(log_at_finish));
  // The log does not end with a line feed, so section -1 is the verdict and section -2 the time
  // line before it.
  const QString time_line = log_at_finish.section(QLatin1Char('\n'), -2, -2);
  QVERIFY2(QRegularExpression(QStringLiteral(R"(^ *\d+h \d\dm \d\ds PI value output -> pi_data.txt$)"))
               .match(time_line)
               .hasMatch(),
           qPrintable(time_line));
  // 16384 digits less the last 16, which are not checked, leaves 16368.
  QCOMPARE(log_at_finish.section(QLatin1Char('\n'), -1),
           QStringLiteral("Verified: 16368 of 16384 digits match pi (the last 16 are not checked)"));

  // Then the log is the records table, exactly as written to I, with the 16K time
  // (in the '+' form even when the run took under a second).
  const QByteArray records = read_file(QStringLiteral("I"));
  QCOMPARE(window.log_view()->text().toLatin1(), records);
  const QList<QByteArray> lines = records.split('\n');
  // split('\n') on twelve lines each ended by a line feed gives thirteen parts, the last one
  // empty.
  QCOMPARE(lines.size(), 13);  // twelve lines, each ended by a line feed
  QVERIFY2(QRegularExpression(QStringLiteral(R"(^\+ \d{3}h [0-5]\dm [0-5]\ds    \[  16K\]$)"))
               .match(QString::fromLatin1(lines[0]))
               .hasMatch(),
           lines[0].constData());
  // Every records line after the first must be as seeded, so the 1M time survives a 16K run.
  QCOMPARE(lines.mid(1), seeded_records().split('\n').mid(1));

  QCOMPARE(work_files(), QStringList());
  QVERIFY(QFileInfo(QStringLiteral("pi_data.txt")).size() > (1 << 14));
  QVERIFY(!window.running());
}

void MainWindowTest::wrong_digits_warn_and_keep_the_records() {
  write_file(QStringLiteral("I"), seeded_records());
  MainWindow& window = open_window();
  vardis::RunSeams altered;
  altered.run.alter_result = true;
  window.set_run_seams(altered);
  dialogs_->sizes = {k16K};
  trigger(kCalculate);

  QCOMPARE(shown_boxes(), QStringList({kSetting, kStartBox,
                                       QStringLiteral("WRONG DIGITS: WRONG DIGITS: the result differs from pi; "
                                                      "this machine made an error")}));
  QCOMPARE(read_file(QStringLiteral("I")), seeded_records());
  QVERIFY2(window.log_view()->text().endsWith(
               QStringLiteral("pi_data.txt\nWRONG DIGITS: the result differs from pi; this machine made an error")),
           qPrintable(window.log_view()->text()));
  QCOMPARE(work_files(), QStringList());
}

// Two sizes are scripted, but only the first is used: a second Calculate during the run shows the
// refusal box instead of the size dialog.
void MainWindowTest::calculate_during_run_is_refused() {
  MainWindow& window = open_window();
  dialogs_->sizes = {k16K, k16K};
  during_run([&] { trigger(kCalculate); });
  trigger(kCalculate);

  QCOMPARE(shown_boxes(), QStringList({kSetting, kStartBox, kRefusedBox, kFinishBox}));
  QCOMPARE(dialogs_->sizes.size(), std::size_t{1});  // the size dialog was not shown again
  QVERIFY(!window.running());
}

// Stop answered No: a Confirmation box follows, the Stop command stays on the bar, and the run
// ends normally, writing its '+' record.
void MainWindowTest::stop_answered_no_lets_run_finish() {
  MainWindow& window = open_window();
  dialogs_->sizes = {k16K};
  dialogs_->answers = {false};
  during_run([&] { trigger(kStop); });
  QStringList menu_after_no;
  dialogs_->on_box[QStringLiteral("Confirmation")] = [&] { menu_after_no = menu(); };
  trigger(kCalculate);

  QCOMPARE(shown_boxes(), QStringList({kSetting, kStartBox, kStopQuestion, kResumeBox, kFinishBox}));
  QCOMPARE(menu_after_no, kRunMenu);
  QCOMPARE(menu(), kIdleMenu);
  QCOMPARE(window.log_view()->text().toLatin1(), read_file(QStringLiteral("I")));
  QVERIFY(read_file(QStringLiteral("I")).startsWith("+ "));
}

// A Stop question held open for 1.5 s, then answered No: the run's time, in
// its Finish box and its history line, leaves those 1.5 s out of what the
// whole command took, however fast this machine is.
void MainWindowTest::question_time_is_left_out_of_the_run() {
  // The Stop hook sleeps 1.5 s while the question is open, and the Stopwatch times the whole
  // command. The history's elapsed_ms must be at most the command time less 1500. The Finish box's
  // Total line must give the same run_ms through seconds_text().
  MainWindow& window = open_window();
  dialogs_->sizes = {k16K};
  dialogs_->answers = {false};
  during_run([&] { trigger(kStop); });
  dialogs_->on_box[QStringLiteral("Stop")] = [] { QTest::qSleep(1500); };
  const vardis::Stopwatch command;
  trigger(kCalculate);
  const std::int64_t command_ms = command.elapsed_ms();

  QCOMPARE(shown_boxes(), QStringList({kSetting, kStartBox, kStopQuestion, kResumeBox, kFinishBox}));
  const vardis::History history = vardis::read_history("history.jsonl");
  QCOMPARE(history.entries.size(), std::size_t{1});
  const std::int64_t run_ms = history.entries[0].elapsed_ms;
  QVERIFY2(run_ms <= command_ms - 1500, qPrintable(QStringLiteral("%1 of %2 ms").arg(run_ms).arg(command_ms)));
  QVERIFY2(dialogs_->shown.last().endsWith(QStringLiteral("\nTotal ") +
                                           QString::fromStdString(vardis::seconds_text(static_cast<double>(run_ms))) +
                                           QStringLiteral(" s")),
           qPrintable(dialogs_->shown.last()));
  QVERIFY(window.log_view()->text().toLatin1() == read_file(QStringLiteral("I")));
}

void MainWindowTest::stop_answered_yes_abandons_run() {
  write_file(QStringLiteral("I"), seeded_records());
  MainWindow& window = open_window();
  dialogs_->sizes = {k16K};
  dialogs_->answers = {true};
  during_run([&] { trigger(kStop); });
  trigger(kCalculate);

  QCOMPARE(shown_boxes(), QStringList({kSetting, kStartBox, kStopQuestion}));
  QCOMPARE(menu(), kIdleMenu);
  QVERIFY(!window.running());
  QCOMPARE(work_files(), QStringList());
  QVERIFY(!QFile::exists(QStringLiteral("pi_data.txt")));
  QCOMPARE(read_file(QStringLiteral("I")), seeded_records());
  // The log keeps the lines of the abandoned run.
  QVERIFY2(window.log_view()->text().startsWith(kFirstLine16K), qPrintable(window.log_view()->text()));
  const vardis::History history = vardis::read_history("history.jsonl");
  QCOMPARE(history.entries.size(), std::size_t{1});
  QCOMPARE(history.entries[0].outcome, std::string("stopped"));
  QCOMPARE(history.entries[0].program, std::string("vardis"));
}

// 0 stands for the window's close box; the other rows raise that signal during the run.
void MainWindowTest::closing_window_stops_run_then_closes_data() {
  QTest::addColumn<int>("signal_number");  // 0: the close box
  QTest::newRow("close box") << 0;
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGHUP (the terminal it was started from closed)") << SIGHUP;
}

void MainWindowTest::closing_window_stops_run_then_closes() {
  QFETCH(int, signal_number);
  write_file(QStringLiteral("I"), seeded_records());
  MainWindow& window = open_window();
  CloseOnSignal close_on_signal(window);
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  dialogs_->sizes = {k16K};
  bool visible_after_close = false;
  during_run([&] {
    if (signal_number != 0) {
      std::raise(signal_number);
      // raise() delivers the signal at once, but the close reaches the window only as an event, so
      // a short wait lets it be handled inside the run.
      QTest::qWait(50);  // the signal arrives as an event, like a click on the close box
    } else {
      window.close();
    }
    visible_after_close = window.isVisible();
  });
  // As in the program: the run starts from the application's event loop, and the
  // loop must end once the window has closed.
  constexpr int kGaveUp = 99;
  // If the loop never ends, the 60 s timer exits with 99, and the QCOMPARE against 0 fails instead
  // of the test hanging.
  QTimer give_up;
  give_up.setSingleShot(true);
  connect(&give_up, &QTimer::timeout, [] { QApplication::exit(kGaveUp); });
  give_up.start(60000);
  // Calculate is queued so that the run starts inside exec(), as it does in the program. exec()
  // returns 0 only when the loop quits after the window has closed.
  QTimer::singleShot(0, &window, [&] { trigger(kCalculate); });
  QCOMPARE(QApplication::exec(), 0);

  QVERIFY(visible_after_close);  // the window waits for the run to end...
  QVERIFY(!window.isVisible());  // ...and then closes
  QCOMPARE(shown_boxes(), QStringList({kSetting, kStartBox}));
  QCOMPARE(work_files(), QStringList());
  QVERIFY(!QFile::exists(QStringLiteral("pi_data.txt")));
  QCOMPARE(read_file(QStringLiteral("I")), seeded_records());
}

// No size scripted, so choose_size returns a default SizeChoice and the dialog counts as
// cancelled. Nothing else is shown, and the directory holds only the seeded I: no history.jsonl,
// no work files.
void MainWindowTest::cancel_in_size_dialog_starts_nothing() {
  write_file(QStringLiteral("I"), seeded_records());
  MainWindow& window = open_window();
  trigger(kCalculate);  // no size scripted: the dialog is cancelled

  QCOMPARE(shown_boxes(), QStringList({kSetting}));
  QCOMPARE(menu(), kIdleMenu);
  QCOMPARE(window.log_view()->text().toLatin1(), seeded_records());
  QCOMPARE(QDir::current().entryList(QDir::Files), QStringList({QStringLiteral("I")}));
}

// The only help path does not exist: a single Help box says vardis.html was not found and names
// the path it looked at.
void MainWindowTest::help_without_document_says_where_it_looked() {
  const QString missing = QDir::current().filePath(QStringLiteral("nowhere/vardis.html"));
  open_window({missing});
  trigger(kHelp);

  QCOMPARE(dialogs_->shown.size(), 1);
  QVERIFY2(dialogs_->shown[0].startsWith(QStringLiteral("Help: The help file vardis.html could not be found")),
           qPrintable(dialogs_->shown[0]));
  QVERIFY(dialogs_->shown[0].contains(missing));
}

// The first path is missing and the second is the real help source. The window opens that one in a
// QTextBrowser titled "Vardis Help" and shows no box.
void MainWindowTest::help_opens_document() {
  const QString missing = QDir::current().filePath(QStringLiteral("nowhere/vardis.html"));
  MainWindow& window = open_window({missing, QStringLiteral(VARDIS_HELP_SOURCE)});
  trigger(kHelp);

  QCOMPARE(shown_boxes(), QStringList());
  auto* browser = window.findChild<QTextBrowser*>();
  QVERIFY(browser != nullptr);
  QVERIFY(browser->isVisible());
  QCOMPARE(browser->windowTitle(), QStringLiteral("Vardis Help"));
  QVERIFY(browser->toPlainText().contains(QStringLiteral("pi_data.txt")));
}

// index is the position in the size drop-down: 0 is 16K (k 14), 6 is 1M (k 20) and 11 is 32M (k
// 25). Cancel yields 0, whatever entry was chosen.
void MainWindowTest::size_dialog_returns_exponent_or_zero_data() {
  QTest::addColumn<int>("index");  // the entry to select, or -1 to leave the default
  QTest::addColumn<bool>("accept");
  QTest::addColumn<int>("expected");
  QTest::newRow("OK on the default 16K") << -1 << true << 14;
  QTest::newRow("OK on 1M") << 6 << true << 20;
  QTest::newRow("OK on 32M") << 11 << true << 25;
  QTest::newRow("Cancel after choosing 1M") << 6 << false << 0;
}

// The real dialog, answered through its widgets while it is open.
void MainWindowTest::size_dialog_returns_exponent_or_zero() {
  QFETCH(int, index);
  QFETCH(bool, accept);
  QFETCH(int, expected);
  QStringList names;
  QString title;
  // The zero timer fires once the modal dialog's own event loop runs inside choose_size. It reads
  // the dialog through activeModalWidget(), then accepts or rejects it.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<SizeDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    title = dialog->windowTitle();
    for (int i = 0; i < dialog->size_list()->count(); ++i) names << dialog->size_list()->itemText(i);
    if (index >= 0) dialog->size_list()->setCurrentIndex(index);
    if (accept) {
      dialog->accept();
    } else {
      dialog->reject();
    }
  });
  vardis::shell::WidgetDialogs dialogs;
  // The real WidgetDialogs, with no extended sizes; all_cores is expected to be left unticked.
  const vardis::shell::SizeChoice choice = dialogs.choose_size(nullptr, {});
  QCOMPARE(choice.k, expected);
  QCOMPARE(choice.all_cores, false);
  QCOMPARE(title, QStringLiteral("Setting"));
  QCOMPARE(names, QStringList({"  16K", "  32K", "  64K", " 128K", " 256K", " 512K", "   1M", "   2M", "   4M", "   8M",
                               "  16M", "  32M"}));
}

// The second group: 64M .. 1G with this machine's best verified time (not
// another machine's, not a wrong run's) and what each takes here; a row
// chosen there is the size until the drop-down is used again.
void MainWindowTest::size_dialog_lists_extended_sizes_with_best_time_and_needs() {
  const vardis::SystemInfo machine = vardis::query_system();
  vardis::SystemInfo other = machine;
  other.cpu_model += " (another)";
  vardis::RunSummary verified;
  verified.verdict = vardis::Verdict::Verified;
  vardis::RunSummary wrong;
  wrong.verdict = vardis::Verdict::Wrong;
  // Three lines: this machine's verified 64M (k 26) in 61.234 s, the same size on another CPU in 1
  // s, and a wrong 128M run on this machine. Only the first may count as a best time, so only 64M
  // shows one.
  vardis::append_history("history.jsonl", vardis::entry_of_run(26, "done", 61'234, verified, "vardis-cli", machine));
  vardis::append_history("history.jsonl", vardis::entry_of_run(26, "done", 1'000, verified, "vardis-cli", other));
  vardis::append_history("history.jsonl", vardis::entry_of_run(27, "done", 2'000, wrong, "vardis-cli", machine));
  vardis::RunOptions options;
  // A 1 GiB memory budget lets 64M fit in core at 512 MiB, while 1G has to go out of core; the
  // five rows are 64M to 1G.
  options.memory_bytes = std::uint64_t{1} << 30;  // 64M in core (512 MiB), the others out of core
  const auto facts =
      vardis::shell::extended_size_facts(vardis::read_history("history.jsonl").entries, machine, options);
  QCOMPARE(facts.size(), std::size_t{5});

  SizeDialog dialog(nullptr, facts);
  QTreeWidget* list = dialog.extended_list();
  QCOMPARE(list->topLevelItemCount(), 5);
  QStringList sizes, best, memory;
  for (int row = 0; row < 5; ++row) {
    sizes << list->topLevelItem(row)->text(0);
    best << list->topLevelItem(row)->text(1);
    memory << list->topLevelItem(row)->text(2);
  }
  QCOMPARE(sizes, QStringList({"  64M", " 128M", " 256M", " 512M", "   1G"}));
  QCOMPARE(best, QStringList({"61.234 s", "none", "none", "none", "none"}));
  QCOMPARE(memory[0], QStringLiteral("512.0 MiB in core"));
  QVERIFY2(memory[4].endsWith(QStringLiteral(" out of core")), qPrintable(memory[4]));
  // Column 3 is the disk need: memory_text() of disk_bytes up to its " (" part.
  QCOMPARE(list->topLevelItem(0)->text(3),
           QString::fromStdString(vardis::memory_text(facts[0].needs.disk_bytes)).section(QStringLiteral(" ("), 0, 0));

  // The dialog starts on 16K. Picking the third extended row gives 28 (256M). Using the drop-down
  // again gives 20 and clears the extended selection.
  QCOMPARE(dialog.size_exponent(), 14);
  list->topLevelItem(2)->setSelected(true);
  QCOMPARE(dialog.size_exponent(), 28);
  dialog.size_list()->setCurrentIndex(6);
  QCOMPARE(dialog.size_exponent(), 20);
  QVERIFY(list->selectedItems().isEmpty());

  // The window hands the dialog the same facts.
  open_window();
  trigger(kCalculate);
  QCOMPARE(dialogs_->extended.size(), std::size_t{5});
  QCOMPARE(dialogs_->extended[0].k, 26);
  QCOMPARE(dialogs_->extended[0].best_ms, std::optional<std::int64_t>(61'234));
  QCOMPARE(dialogs_->extended[1].best_ms, std::nullopt);
}

// A data folder on a 16 MiB disk has no room for a 64M run: a box says what
// is needed and free, and nothing starts: no Start box, no history line, no
// work file, the earlier result as it was.
void MainWindowTest::too_little_disk_is_said_before_anything_starts() {
  // mount() gives no value where a tmpfs may not be mounted, and the check is then skipped.
  // pi_data.txt is written first so that it can be shown unchanged.
  const auto tmpfs = vardis::testing::TmpfsDir::mount("size=16m");
  if (!tmpfs) QSKIP("mounting a tmpfs is not permitted here");
  const vardis::testing::TmpfsDir& disk = *tmpfs;
  vardis::testing::write_file(disk / "pi_data.txt", "PI=3.14\r\n");
  window_ = std::make_unique<MainWindow>(*dialogs_, QStringList(), disk.path());
  window_->show();
  dialogs_->sizes = {26};
  trigger(kCalculate);
  const QStringList boxes = shown_boxes();
  QCOMPARE(boxes.size(), 2);
  QCOMPARE(boxes[0], kSetting);
  const QString expected = QStringLiteral(
                               "Not enough disk space: not enough disk space in %1: a 64M run (its work "
                               "files and pi_data.txt) needs ")
                               .arg(QString::fromStdString(disk.path().string()));
  QVERIFY2(boxes[1].startsWith(expected), qPrintable(boxes[1]));
  QCOMPARE(disk.files(), (std::vector<std::string>{"I", "pi_data.txt"}));
  QCOMPARE(vardis::testing::read_file(disk / "pi_data.txt"), std::string("PI=3.14\r\n"));
  QCOMPARE(menu(), kIdleMenu);
}

// Lines the terminal program wrote, a damaged line and a cut one, then a run of the
// window: the History window shows the same runs in its table and its chart.
void MainWindowTest::history_of_both_front_ends_in_table_and_chart() {
  const vardis::SystemInfo machine = vardis::query_system();
  vardis::RunSummary summary;
  summary.verdict = vardis::Verdict::Verified;
  summary.work_array_bytes = 1;
  // Two terminal runs, 32K in 0.12 s and 16K in 5 s. The raw write that follows adds a line broken
  // inside its JSON and a last line cut off with no line end.
  vardis::append_history("history.jsonl", vardis::entry_of_run(15, "done", 120, summary, "vardis-cli", machine));
  vardis::append_history("history.jsonl", vardis::entry_of_run(14, "done", 5000, summary, "vardis-cli", machine));
  QFile file(QStringLiteral("history.jsonl"));
  QVERIFY(file.open(QIODevice::Append));
  file.write("{\"damaged\n{\"time_utc\":\"2026");  // a damaged line, then one cut off by a crash
  file.close();

  MainWindow& window = open_window();
  vardis::RunSeams timed;
  // The seam makes the window's run take 400 ms whatever this machine's speed, so that it is the
  // best 16K.
  timed.elapsed_ms = [](std::int64_t) { return std::int64_t{400}; };
  window.set_run_seams(timed);
  dialogs_->sizes = {k16K};
  trigger(kCalculate);
  trigger(kHistory);
  HistoryWindow* history = window.history_window();
  QVERIFY(history != nullptr && history->isVisible());

  const vardis::History read = vardis::read_history("history.jsonl");
  // read_history() keeps the three good runs and skips the damaged ones, naming each in warnings()
  // by its line number.
  QCOMPARE(read.entries.size(), std::size_t{3});
  QCOMPARE(history->table()->rowCount(), 3);
  // Newest first: the window's own run, then the terminal's.
  QCOMPARE(history->table()->item(0, 8)->text(), QStringLiteral("vardis"));
  QCOMPARE(history->table()->item(1, 8)->text(), QStringLiteral("vardis-cli"));
  QCOMPARE(history->table()->item(2, 2)->text(), QStringLiteral("32K"));
  QCOMPARE(history->table()->item(2, 4)->text(), QStringLiteral("0.120"));
  // The window's 16K run (0.4 s against 5 s) is the best 16K, and the only 32K run the best 32K.
  QCOMPARE(history->table()->item(0, 0)->text(), QStringLiteral("*"));
  QCOMPARE(history->table()->item(1, 0)->text(), QString());
  QCOMPARE(history->table()->item(2, 0)->text(), QStringLiteral("*"));
  QVERIFY2(history->warnings().contains(QStringLiteral("history.jsonl line 3 is damaged; skipped")),
           qPrintable(history->warnings()));
  QVERIFY2(history->warnings().contains(QStringLiteral("history.jsonl line 4 is damaged; skipped")),
           qPrintable(history->warnings()));

  // All three runs have one thread, so there is one series. Its points are in file order: 32K at
  // 0.12, 16K at 5.0, then the window's 16K. Best points are ordered by size.
  QCOMPARE(history->points_by_threads().size(), std::size_t{1});
  const QList<QPointF>& points = history->points_by_threads().at(1);
  QCOMPARE(points.size(), 3);
  QCOMPARE(points[0], QPointF(15, 0.120));
  QCOMPARE(points[1], QPointF(14, 5.0));
  QCOMPARE(history->best_points().size(), 2);
  QCOMPARE(history->best_points()[0].x(), 14.0);
  QVERIFY(history->best_points()[0].y() < 5.0);
  QCOMPARE(history->best_points()[1], QPointF(15, 0.120));
}

void MainWindowTest::history_exports_csv() {
  MainWindow& window = open_window();
  dialogs_->sizes = {k16K};
  trigger(kCalculate);
  trigger(kHistory);
  // The scripted save path answers the save dialog; export_csv() writes a header line and one line
  // per run.
  dialogs_->save_path = QDir::current().filePath(QStringLiteral("runs.csv"));
  window.history_window()->export_csv();
  const QList<QByteArray> lines = read_file(QStringLiteral("runs.csv")).split('\n');
  QCOMPARE(lines.size(), 3);  // the header, one run, and nothing after the last line end
  QVERIFY(lines[0].startsWith("time_utc,size,digits,threads,elapsed_ms,outcome,verdict,"));
  QVERIFY2(lines[1].contains(",16K,16384,1,"), lines[1].constData());
  QVERIFY(lines[1].contains(",done,verified,"));
}

void MainWindowTest::memory_refusal_adds_an_english_line_and_is_in_the_history() {
  MainWindow& window = open_window();
  vardis::RunOptions small;
  // A 1000-byte budget is below the 16424 bytes a 16K work array needs. The run fails after Start
  // with an Error box, in Japanese then in English, and a "failed" history line.
  small.memory_bytes = 1000;
  window.set_run_options(small);
  dialogs_->sizes = {k16K};
  trigger(kCalculate);

  QCOMPARE(shown_boxes(),
           QStringList({kSetting, kStartBox,
                        QStringLiteral("Error: メモリが確保できませんでした\nnot enough memory for the work "
                                       "array: a 16K run needs a memory budget of at least 16.0 KiB (16424 "
                                       "bytes), and the budget is 1000 bytes: the total memory less 4.77 MiB "
                                       "(5000000 bytes), or the available memory if that is more")}));
  const vardis::History history = vardis::read_history("history.jsonl");
  QCOMPARE(history.entries.size(), std::size_t{1});
  QCOMPARE(history.entries[0].outcome, std::string("failed"));
  QVERIFY(history.entries[0].message.starts_with("not enough memory"));
}

void MainWindowTest::data_directory_holds_every_file() {
  QVERIFY(QDir::current().mkdir(QStringLiteral("data")));
  window_ = std::make_unique<MainWindow>(*dialogs_, QStringList(), std::filesystem::path("data"));
  window_->show();
  dialogs_->sizes = {k16K};
  trigger(kCalculate);
  QCOMPARE(QDir::current().entryList(QDir::Files), QStringList());
  QCOMPARE(QDir(QStringLiteral("data")).entryList(QDir::Files),
           QStringList({QStringLiteral("history.jsonl"), QStringLiteral("I"), QStringLiteral("pi_data.txt")}));
}

// A folder where a file of the run should be (root may write anywhere, so
// permissions would not do): the box names the file, the data folder and what to do.
void MainWindowTest::file_error_box_names_the_folder_and_what_to_do_data() {
  // blocked is made a directory inside the data folder, so the run cannot write that file. says is
  // the part of the error box that tells what follows from it.
  QTest::addColumn<QString>("blocked");
  QTest::addColumn<QString>("says");
  QTest::newRow("work file") << QStringLiteral("ia.dat") << QStringLiteral("ERROR: cannot create ia.dat: ");
  QTest::newRow("records") << QStringLiteral("I") << QStringLiteral("; the earlier records are kept");
  QTest::newRow("history") << QStringLiteral("history.jsonl") << QStringLiteral("; the run is not in the history");
}

void MainWindowTest::file_error_box_names_the_folder_and_what_to_do() {
  QFETCH(QString, blocked);
  QFETCH(QString, says);
  // mkpath makes the data folder and the blocking directory in it. Exactly one ERROR box must name
  // the file, the absolute data folder and the advice that follows.
  QVERIFY(QDir::current().mkpath(QStringLiteral("data/") + blocked));
  window_ = std::make_unique<MainWindow>(*dialogs_, QStringList(), std::filesystem::path("data"));
  window_->show();
  dialogs_->sizes = {k16K};
  trigger(kCalculate);
  const QStringList errors = dialogs_->shown.filter(QRegularExpression(QStringLiteral("^ERROR: ")));
  QCOMPARE(errors.size(), 1);
  QVERIFY2(errors[0].contains(says), qPrintable(errors[0]));
  QVERIFY2(errors[0].contains(blocked), qPrintable(errors[0]));
  QVERIFY2(errors[0].contains(QStringLiteral("\n\nFolder: ") + QDir(QStringLiteral("data")).absolutePath() +
                              QStringLiteral("\nCheck that this folder")),
           qPrintable(errors[0]));
}

void MainWindowTest::about_box_names_linux() {
  AboutBox box;
  QStringList texts;
  for (const QLabel* label : box.findChildren<QLabel*>()) texts << label->text();
  // The fixed title line of the About box; the version line below must match program_version().
  QVERIFY2(texts.contains(QStringLiteral("Vardis for Linux (Ver 1.1)")), qPrintable(texts.join('|')));
  // The same version as --version of both programs prints.
  QVERIFY2(texts.contains(QStringLiteral("Version ") + QString::fromStdString(std::string(vardis::program_version()))),
           qPrintable(texts.join('|')));
  QCOMPARE(box.windowTitle(), QStringLiteral("About Vardis"));
}

void MainWindowTest::zero_second_record_survives_a_restart_and_another_size() {
  QByteArray seeded = seeded_records();
  // The 32K record is changed to a time of zero seconds. It must load as it is and still be there
  // after a 16K run of 400 ms, which is written as "+ 000h 00m 00s" too.
  seeded.replace("- Not calculated. [  32K]", "+ 000h 00m 00s    [  32K]");
  write_file(QStringLiteral("I"), seeded);
  MainWindow& window = open_window();
  QVERIFY2(window.log_view()->text().toLatin1().contains("+ 000h 00m 00s    [  32K]\n"),
           qPrintable(window.log_view()->text()));
  // A run of under a second, whatever this machine's speed.
  vardis::RunSeams fast;
  fast.elapsed_ms = [](std::int64_t) { return std::int64_t{400}; };
  window.set_run_seams(fast);
  dialogs_->sizes = {k16K};
  trigger(kCalculate);
  const QByteArray records = read_file(QStringLiteral("I"));
  QVERIFY2(records.contains("\n+ 000h 00m 00s    [  32K]\n"), records.constData());
  QVERIFY2(records.startsWith("+ 000h 00m 00s    [  16K]\n"), records.constData());
}

// "Use all cores" ticked: the run is verified and kept in the history with its
// thread count, and the records of single-thread runs stay as they were.
void MainWindowTest::all_cores_run_stays_out_of_the_records() {
  // With one core, "Use all cores" would still give a single-thread run, which belongs in the
  // records, so the check is skipped.
  if (vardis::usable_cores() < 2) QSKIP("one core here: every run is a single-thread run");
  write_file(QStringLiteral("I"), seeded_records());
  MainWindow& window = open_window();
  dialogs_->sizes = {k16K};
  dialogs_->all_cores = true;
  QString log_at_finish;
  dialogs_->on_box[QStringLiteral("Finish")] = [&] { log_at_finish = window.log_view()->text(); };
  trigger(kCalculate);
  QCOMPARE(shown_boxes(), QStringList({kSetting, kStartBox, kFinishBox}));
  QVERIFY2(log_at_finish.contains(QStringLiteral("threads (not a single-thread record).\n")),
           qPrintable(log_at_finish));
  QCOMPARE(read_file(QStringLiteral("I")), seeded_records());
  const vardis::History history = vardis::read_history("history.jsonl");
  QCOMPARE(history.entries.size(), std::size_t{1});
  QCOMPARE(history.entries[0].threads, vardis::usable_cores());
  QVERIFY(history.entries[0].verified());
}

void MainWindowTest::a_failed_save_is_said_once_and_keeps_the_other_data() {
  // Each row makes one file a directory. The expected boxes show where its error falls: the
  // history error comes before Finish, and the records error after it.
  QTest::addColumn<QString>("blocked");  // made a directory, so that it cannot be written
  QTest::addColumn<QStringList>("boxes");
  QTest::newRow("history")
      << QStringLiteral("history.jsonl")
      << QStringList({kSetting, kStartBox,
                      QStringLiteral("ERROR: cannot append to history.jsonl: Is a directory; the run is not in the "
                                     "history"),
                      kFinishBox});
  QTest::newRow("records") << QStringLiteral("I")
                           << QStringList({kSetting, kStartBox, kFinishBox,
                                           QStringLiteral(
                                               "ERROR: cannot save I: Is a directory; the earlier records are kept")});
}

// The record is saved before the history line is written, and neither
// failure keeps the other file from being written.
void MainWindowTest::a_failed_save_is_said_once_and_keeps_the_other() {
  // The blocked path is made in the working directory, which is also the window's data folder. The
  // folder and advice part of each box is cut off and counted. It must appear in exactly one box,
  // the error box.
  QFETCH(QString, blocked);
  QFETCH(QStringList, boxes);
  QVERIFY(QDir::current().mkdir(blocked));
  open_window();
  dialogs_->sizes = {k16K};
  trigger(kCalculate);
  // The error box names the folder and says what to do, under its first line.
  const QString folder =
      QStringLiteral("\n\nFolder: ") + QDir::currentPath() + QStringLiteral("\nCheck that this folder");
  QStringList shown;
  int with_folder = 0;
  for (QString box : shown_boxes()) {
    if (const qsizetype at = box.indexOf(folder); at >= 0) {
      box.truncate(at);
      ++with_folder;
    }
    shown << box;
  }
  QCOMPARE(shown, boxes);
  QCOMPARE(with_folder, 1);
  if (blocked == QStringLiteral("I")) {
    QCOMPARE(vardis::read_history("history.jsonl").entries.size(), std::size_t{1});
  } else {
    QVERIFY(read_file(QStringLiteral("I")).startsWith("+ "));
  }
}

// QTEST_MAIN builds the QApplication and runs every slot, each between init() and cleanup().
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
