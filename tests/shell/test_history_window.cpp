// The windows on a small screen at a display scale of 2 (a 1280x900 offscreen
// screen, 640x450 device-independent pixels), and what the History window
// shows: the chart's axes, colours and markers, and the table's sorting.

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QDir>
#include <QHeaderView>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <memory>

#include "driver/calculate_pi.h"
#include "platform/machine.h"
#include "records/history.h"
#include "scripted_dialogs.h"
#include "shell/dialogs.h"
#include "shell/history_window.h"
#include "shell/main_window.h"

using vardis::shell::HistoryWindow;
using vardis::shell::MainWindow;
using vardis::shell::testing::ScriptedDialogs;

namespace {

// Indices of the History table's size, thread-count and elapsed-seconds columns. The sorting
// checks click their headers and read their texts by these indices.
constexpr int kColumnSize = 2, kColumnThreads = 3, kColumnTime = 4;

// Copies this machine's facts and changes only the CPU model, so the History window treats these
// runs as coming from a second machine. The chart names that machine by its CPU model ("Another
// CPU"), and runs made with query_system() as "this machine".
vardis::SystemInfo other_machine() {
  vardis::SystemInfo other = vardis::query_system();
  other.cpu_model = "Another CPU";
  return other;
}

// Appends one verified run of size exponent k (14 is 16K, 20 is 1M) to history.jsonl in the
// current directory, tagged as written by "vardis-cli". The chart plots it at x = k and y =
// seconds, so add_run(14, 900, 1, ...) becomes the point (14, 0.9) in the one-thread series.
void add_run(int k, std::int64_t ms, int threads, const vardis::SystemInfo& system) {
  vardis::RunSummary summary;
  summary.verdict = vardis::Verdict::Verified;
  summary.threads = threads;
  summary.work_array_bytes = 1;
  vardis::append_history("history.jsonl", vardis::entry_of_run(k, "done", ms, summary, "vardis-cli", system));
}

// Reads a column's texts from top to bottom in the table's current row order, so that a comparison
// sees the order left by a sort. Every row must have an item in that column, since text() is
// called without a null check.
QStringList column(const QTableWidget& table, int column) {
  QStringList texts;
  for (int row = 0; row < table.rowCount(); ++row) texts << table.item(row, column)->text();
  return texts;
}

// Clicks the horizontal middle of the section, in the header viewport's own coordinates, so that
// the table's own header handling does the sorting as it would for a user. A second click on the
// same section reverses the order.
void click_header(QTableWidget& table, int column) {
  QHeaderView* header = table.horizontalHeader();
  QTest::mouseClick(
      header->viewport(), Qt::LeftButton, {},
      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
}

}  // namespace

// Each slot runs between init() and cleanup(). So every check reads only the history it writes, in
// a fresh working directory, and opens its own main window.
class HistoryWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void windows_fit_the_screen_at_scale_two();
  void size_axis_names_the_sizes_and_time_axis_is_logarithmic();
  void size_axis_reaches_the_largest_extended_size_run();
  void colour_per_machine_marker_per_thread_count_best_line_on_top();
  void table_sorts_numerically_by_a_header_click();

 private:
  HistoryWindow& open_history();

  std::unique_ptr<QTemporaryDir> dir_;
  QString previous_dir_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<MainWindow> window_;
};

// Makes a scratch directory and moves into it, after remembering the old working directory for
// cleanup(). add_run() writes history.jsonl here and the window reads it from here.
void HistoryWindowTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  previous_dir_ = QDir::currentPath();
  QVERIFY(QDir::setCurrent(dir_->path()));
}

// The window goes first, then the old working directory comes back, then the scratch directory is
// removed. The next slot starts with no window and no history.jsonl.
void HistoryWindowTest::cleanup() {
  window_.reset();
  QDir::setCurrent(previous_dir_);
  dir_.reset();
}

// Builds the window with the help source as its only help file, shows it and opens History. The
// window reads history.jsonl as it stands, so every add_run() must come before this call. The
// returned window is owned by window_ and lives until cleanup().
HistoryWindow& HistoryWindowTest::open_history() {
  window_ = std::make_unique<MainWindow>(dialogs_, QStringList{QStringLiteral(VARDIS_HELP_SOURCE)});
  window_->show();
  window_->history();
  return *window_->history_window();
}

// Under QT_SCALE_FACTOR=2 from main(), the 1280x900 offscreen screen is 640x450 device-independent
// pixels. Every window shown here must fit its frame inside the available area. A failure names
// the window and its frame against the area's size.
void HistoryWindowTest::windows_fit_the_screen_at_scale_two() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  QCOMPARE(screen->devicePixelRatio(), 2.0);
  QCOMPARE(screen->geometry().size(), QSize(640, 450));
  const QRect available = screen->availableGeometry();
  // One run, so that the History window has a table row and a point to lay out.
  add_run(14, 900, 1, vardis::query_system());
  HistoryWindow& history = open_history();
  window_->help();
  const auto help = window_->findChild<QTextBrowser*>();
  QVERIFY(help != nullptr);
  vardis::shell::AboutBox about(window_.get());
  about.show();
  vardis::shell::SizeDialog sizes(window_.get());
  sizes.show();
  // The main window, History, the help browser, the About box and the size dialog are each checked
  // in turn. Each waits until it is exposed, so that its frame geometry is final.
  for (QWidget* window : {static_cast<QWidget*>(window_.get()), static_cast<QWidget*>(&history),
                          static_cast<QWidget*>(help), static_cast<QWidget*>(&about), static_cast<QWidget*>(&sizes)}) {
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY2(available.contains(window->frameGeometry()), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 on %6x%7")
                                                                         .arg(window->windowTitle())
                                                                         .arg(window->frameGeometry().x())
                                                                         .arg(window->frameGeometry().y())
                                                                         .arg(window->frameGeometry().width())
                                                                         .arg(window->frameGeometry().height())
                                                                         .arg(available.width())
                                                                         .arg(available.height())));
  }
}

// Runs at 16K and 1M only. The axis still labels every size from 16K to 32M, with each label at
// its own exponent. Times go into a log axis as seconds: 900 ms becomes 0.9.
void HistoryWindowTest::size_axis_names_the_sizes_and_time_axis_is_logarithmic() {
  add_run(14, 900, 1, vardis::query_system());
  add_run(20, 12'000, 1, vardis::query_system());
  HistoryWindow& history = open_history();
  const auto sizes = history.chart()->axes(Qt::Horizontal);
  QCOMPARE(sizes.size(), 1);
  auto* size_axis = qobject_cast<QCategoryAxis*>(sizes.front());
  QVERIFY(size_axis != nullptr);
  QCOMPARE(size_axis->categoriesLabels(),
           QStringList({"16K", "32K", "64K", "128K", "256K", "512K", "1M", "2M", "4M", "8M", "16M", "32M"}));
  // Each label stands at its size's point.
  QCOMPARE(size_axis->endValue(QStringLiteral("16K")), 14.0);
  // points_by_threads() is keyed by thread count; the one-thread series starts with the 16K run at
  // (14, 0.9).
  QCOMPARE(history.points_by_threads().at(1).front(), QPointF(14, 0.9));
  const auto times = history.chart()->axes(Qt::Vertical);
  QCOMPARE(times.size(), 1);
  QVERIFY(qobject_cast<QLogValueAxis*>(times.front()) != nullptr);
}

// The axis stops at 32M until the history holds a run of an extended size,
// then reaches that size; its run is in the table and on the chart.
void HistoryWindowTest::size_axis_reaches_the_largest_extended_size_run() {
  add_run(14, 900, 1, vardis::query_system());
  // Exponent 27 is 128M, past the default 32M end, so the axis grows by 64M and 128M. Its 400000
  // ms is plotted as 400 s in the two-thread series. The table lists it first because the newest
  // run comes first.
  add_run(27, 400'000, 2, vardis::query_system());
  HistoryWindow& history = open_history();
  auto* size_axis = qobject_cast<QCategoryAxis*>(history.chart()->axes(Qt::Horizontal).front());
  QVERIFY(size_axis != nullptr);
  QCOMPARE(size_axis->categoriesLabels(), QStringList({"16K", "32K", "64K", "128K", "256K", "512K", "1M", "2M", "4M",
                                                       "8M", "16M", "32M", "64M", "128M"}));
  QCOMPARE(history.points_by_threads().at(2).front(), QPointF(27, 400.0));
  QCOMPARE(history.table()->rowCount(), 2);
  QCOMPARE(history.table()->item(0, 2)->text(), QStringLiteral("128M"));
}

// Five runs: this machine with 1 and 2 threads, the other machine with 1 and 2 threads. The best
// line takes only this machine's runs, across thread counts. At 16K that is min(0.9, 0.5) = 0.5,
// and the other machine's 0.7 is not used. At 32K it is 2.0, while the other machine's 0.3 is left
// out.
void HistoryWindowTest::colour_per_machine_marker_per_thread_count_best_line_on_top() {
  const vardis::SystemInfo here = vardis::query_system();
  add_run(14, 900, 1, here);
  add_run(15, 2000, 1, here);
  add_run(14, 500, 2, here);
  add_run(14, 700, 1, other_machine());
  add_run(15, 300, 2, other_machine());
  HistoryWindow& history = open_history();
  std::map<QString, QColor> colours;                      // machine: colour
  std::map<QString, QScatterSeries::MarkerShape> shapes;  // thread count: shape
  QList<QAbstractSeries*> series = history.chart()->series();
  QCOMPARE(series.size(), 5);  // two machines with two thread counts each, and the best line
  // The first four series must be scatter series named "<machine>, <thread count>". emplace keeps
  // the first colour or shape seen under a name, so comparing each series against the stored one
  // checks that one machine has one colour and one thread count has one shape.
  for (QAbstractSeries* one : series.mid(0, 4)) {
    const auto* points = qobject_cast<QScatterSeries*>(one);
    QVERIFY(points != nullptr);
    const QStringList name = points->name().split(QStringLiteral(", "));  // "this machine, 1 thread"
    QCOMPARE(name.size(), 2);
    const auto [colour, new_machine] = colours.emplace(name[0], points->color());
    QCOMPARE(colour->second, points->color());
    const auto [shape, new_count] = shapes.emplace(name[1], points->markerShape());
    QCOMPARE(shape->second, points->markerShape());
  }
  QCOMPARE(colours.size(), std::size_t{2});
  QVERIFY(colours.at(QStringLiteral("this machine")) != colours.at(QStringLiteral("Another CPU")));
  QCOMPARE(shapes.size(), std::size_t{2});
  QVERIFY(shapes.at(QStringLiteral("1 thread")) != shapes.at(QStringLiteral("2 threads")));
  // Drawn last, over the points, as a line without markers of its own.
  const auto* best = qobject_cast<QLineSeries*>(series.back());
  QVERIFY(best != nullptr);
  QVERIFY(!best->pointsVisible());
  QCOMPARE(best->points(), QList<QPointF>({QPointF(14, 0.5), QPointF(15, 2.0)}));
}

// Runs added as 16K, 1M, 128K, so newest first gives 128K, 1M, 16K. Sorting by text would put
// "128K" before "16K", "100.500" before "12.000" and "12" before "2". The expected orders
// therefore prove the sort goes by the numbers.
void HistoryWindowTest::table_sorts_numerically_by_a_header_click() {
  const vardis::SystemInfo here = vardis::query_system();
  add_run(14, 900, 1, here);
  add_run(20, 100'500, 12, here);
  add_run(17, 12'000, 2, here);
  QTableWidget& table = *open_history().table();
  QCOMPARE(column(table, kColumnSize), QStringList({"128K", "1M", "16K"}));  // newest first

  click_header(table, kColumnSize);
  QCOMPARE(column(table, kColumnSize), QStringList({"16K", "128K", "1M"}));
  click_header(table, kColumnSize);
  QCOMPARE(column(table, kColumnSize), QStringList({"1M", "128K", "16K"}));
  click_header(table, kColumnTime);
  QCOMPARE(column(table, kColumnTime), QStringList({"0.900", "12.000", "100.500"}));
  click_header(table, kColumnThreads);
  QCOMPARE(column(table, kColumnThreads), QStringList({"1", "2", "12"}));
  // A reload keeps the order chosen.
  window_->history_window()->reload();
  QCOMPARE(column(table, kColumnThreads), QStringList({"1", "2", "12"}));
}

// Runs the History window checks under a display scale of 2.
int main(int argc, char* argv[]) {
  // Before the application exists, or it takes no effect.
  qputenv("QT_SCALE_FACTOR", "2");
  // QApplication reads QT_SCALE_FACTOR while it is being built, so the variable is set just above.
  QApplication app(argc, argv);
  HistoryWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_history_window.moc"
