#include "shell/history_window.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPen>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "driver/progress.h"
#include "summary/sizes.h"
#include "shell/dialogs.h"
#include "shell/qt_text.h"
#include "shell/screen_fit.h"

namespace vardis::shell {

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 760;
// Small enough that the window fits a 1280x900 screen at a scale of 2.
constexpr int kChartMinimumHeight = 160;
constexpr double kMsPerSecond = 1000.0;
// A run timed at 0 ms still needs a place on a logarithmic axis.
constexpr double kShortestSeconds = 0.001;
// The more threads, the smaller the marker: points of one size at about the
// same time stay visible as rings around each other.
constexpr qreal kLargestMarker = 14, kMarkerStep = 3, kSmallestMarker = 6;

enum Column { kBest, kEnded, kSize, kThreads, kTime, kOutcome, kVerdict, kProducts, kProgram, kCpu, kCores, kOs };
const QStringList kColumns = {QStringLiteral("Best"),    QStringLiteral("Ended (UTC)"), QStringLiteral("Size"),
                              QStringLiteral("Threads"), QStringLiteral("Time (s)"),    QStringLiteral("Outcome"),
                              QStringLiteral("Verdict"), QStringLiteral("Products"),    QStringLiteral("Program"),
                              QStringLiteral("CPU"),     QStringLiteral("Cores"),       QStringLiteral("OS")};

// A cell that sorts by a number where it has one (sizes, counts, times, the
// order of the runs) and by its text otherwise.
class Cell final : public QTableWidgetItem {
 public:
  static constexpr int kSortRole = Qt::UserRole;
  explicit Cell(const QString& text) : QTableWidgetItem(text) {}
  Cell(const QString& text, double key) : QTableWidgetItem(text) {
    setData(kSortRole, key);
    setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  bool operator<(const QTableWidgetItem& other) const override {
    const QVariant mine = data(kSortRole), theirs = other.data(kSortRole);
    if (mine.isValid() && theirs.isValid()) return mine.toDouble() < theirs.toDouble();
    return QTableWidgetItem::operator<(other);
  }
};

// Colours that stay apart from each other and from the black best-time line.
const QList<QColor> kMachineColours = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                                       QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                       QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};
const QList<QScatterSeries::MarkerShape> kThreadMarkers = {
    QScatterSeries::MarkerShapeCircle,   QScatterSeries::MarkerShapeRectangle,
    QScatterSeries::MarkerShapeTriangle, QScatterSeries::MarkerShapeStar,
    QScatterSeries::MarkerShapePentagon, QScatterSeries::MarkerShapeRotatedRectangle};

// The size exponent across, as the chart's sizes are spaced: one step per doubling.
QPointF point_of(const HistoryEntry& entry) {
  return {static_cast<double>(entry.k),
          std::max(static_cast<double>(entry.elapsed_ms) / kMsPerSecond, kShortestSeconds)};
}

bool is_best(const std::map<int, std::size_t>& best, const HistoryEntry& entry, std::size_t index) {
  const auto found = best.find(entry.k);
  return found != best.end() && found->second == index;
}

QString threads_text(int threads) {
  return threads == 1 ? QStringLiteral("1 thread") : QStringLiteral("%1 threads").arg(threads);
}

}  // namespace

HistoryWindow::MachineKey HistoryWindow::machine_key(const SystemInfo& system) {
  return {system.cpu_model, system.cores, system.memory_bytes};
}

HistoryWindow::HistoryWindow(Dialogs& dialogs, std::filesystem::path history_file, SystemInfo machine, QWidget* parent)
    : QWidget(parent, Qt::Window),
      dialogs_(dialogs),
      history_file_(std::move(history_file)),
      machine_(std::move(machine)),
      table_(new QTableWidget(this)),
      chart_(new QChart),
      chart_view_(new QChartView(chart_, this)),
      status_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("History"));
  setAttribute(Qt::WA_QuitOnClose, false);

  table_->setColumnCount(static_cast<int>(kColumns.size()));
  table_->setHorizontalHeaderLabels(kColumns);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->setVisible(false);
  // Newest first until a header is clicked.
  table_->setSortingEnabled(true);
  table_->sortByColumn(kEnded, Qt::DescendingOrder);
  // Every pixel for the plot: no title (the window's says it), slim margins,
  // the legend's markers shaped as the series' are.
  chart_->setMargins(QMargins(4, 4, 4, 4));
  chart_->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  chart_view_->setRenderHint(QPainter::Antialiasing);
  // The folder's path may be long: wrapped, it never widens the window past the screen.
  status_->setWordWrap(true);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(chart_view_);
  splitter->addWidget(table_);
  chart_view_->setMinimumHeight(kChartMinimumHeight);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  splitter->setSizes({3 * kHeight, 2 * kHeight});

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* export_button = buttons->addButton(QStringLiteral("Export CSV..."), QDialogButtonBox::ActionRole);
  QPushButton* reload_button = buttons->addButton(QStringLiteral("Reload"), QDialogButtonBox::ActionRole);
  QPushButton* close_button = buttons->addButton(QDialogButtonBox::Close);
  connect(export_button, &QPushButton::clicked, this, &HistoryWindow::export_csv);
  connect(reload_button, &QPushButton::clicked, this, &HistoryWindow::reload);
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter);
  layout->addWidget(status_);
  layout->addWidget(buttons);
  reload();
  fit_on_screen(*this, QSize(kWidth, kHeight));
}

void HistoryWindow::reload() {
  const History history = read_history(history_file_);
  const std::map<int, std::size_t> best = best_runs(history.entries, machine_);
  fill_table(history, best);
  draw_chart(history, best);
  entries_ = history.entries;
  QStringList status;
  status << QStringLiteral("%1 runs in %2; * marks this machine's best time for each size.")
                .arg(history.entries.size())
                .arg(QDir::toNativeSeparators(
                    QFileInfo(QString::fromStdString(history_file_.string())).absoluteFilePath()));
  for (const std::string& warning : history.warnings) status << QString::fromStdString(warning);
  status_->setText(status.join(QLatin1Char('\n')));
}

QString HistoryWindow::warnings() const { return status_->text().section(QLatin1Char('\n'), 1); }

void HistoryWindow::fill_table(const History& history, const std::map<int, std::size_t>& best) {
  // Rows placed while sorting is on would move under the loop's hands.
  const int sort_column = table_->horizontalHeader()->sortIndicatorSection();
  const Qt::SortOrder sort_order = table_->horizontalHeader()->sortIndicatorOrder();
  table_->setSortingEnabled(false);
  table_->setRowCount(static_cast<int>(history.entries.size()));
  for (std::size_t i = 0; i < history.entries.size(); ++i) {
    const HistoryEntry& entry = history.entries[i];
    const QString products = entry.work_array_bytes == 0 ? QStringLiteral("-")
                             : entry.in_core             ? QStringLiteral("in core")
                                                         : QStringLiteral("out of core");
    const int row = static_cast<int>(i);
    const auto put = [&](Column column, QTableWidgetItem* cell) { table_->setItem(row, column, cell); };
    put(kBest, new Cell(is_best(best, entry, i) ? QStringLiteral("*") : QString()));
    // Runs are appended as they end: the line number is their order in time.
    auto* ended = new Cell(from_view(entry.time_utc), static_cast<double>(i));
    ended->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    put(kEnded, ended);
    put(kSize, new Cell(from_view(short_size_name(entry.k)), entry.k));
    put(kThreads, new Cell(QString::number(entry.threads), entry.threads));
    put(kTime, new Cell(QString::fromStdString(seconds_text(static_cast<double>(entry.elapsed_ms))),
                        static_cast<double>(entry.elapsed_ms)));
    put(kOutcome, new Cell(from_view(entry.outcome)));
    put(kVerdict, new Cell(from_view(entry.verdict)));
    put(kProducts, new Cell(products));
    put(kProgram, new Cell(from_view(entry.program)));
    put(kCpu, new Cell(from_view(entry.system.cpu_model)));
    put(kCores, new Cell(QString::number(entry.system.cores), entry.system.cores));
    put(kOs, new Cell(from_view(entry.system.os)));
  }
  table_->setSortingEnabled(true);
  table_->sortByColumn(sort_column, sort_order);
  table_->resizeColumnsToContents();
}

// Only verified runs: a failed, stopped or wrong run has no time to compare.
// A colour for each machine (this one first) and a marker shape for each
// thread count; the best-time line is added last, so that it is drawn over
// the points, and has no markers of its own to hide them.
void HistoryWindow::draw_chart(const History& history, const std::map<int, std::size_t>& best) {
  chart_->removeAllSeries();
  // A removed axis is the caller's again: delete it, or every reload leaks two.
  for (QAbstractAxis* axis : chart_->axes()) {
    chart_->removeAxis(axis);
    delete axis;
  }
  points_by_threads_.clear();
  best_points_.clear();
  std::vector<MachineKey> machines = {machine_key(machine_)};
  std::map<std::pair<std::size_t, int>, QList<QPointF>> groups;  // (machine, threads): points
  std::map<int, std::size_t> thread_counts;                      // threads: marker index
  std::map<std::size_t, QString> machine_names;
  int largest_k = kMaxRecordSizeExponent;  // extended sizes appear once they have a run
  double slowest = 1, fastest = 1;
  for (const HistoryEntry& entry : history.entries) {
    if (!entry.verified()) continue;
    const MachineKey key = machine_key(entry.system);
    auto found = std::find(machines.begin(), machines.end(), key);
    if (found == machines.end()) found = machines.insert(machines.end(), key);
    const auto machine = static_cast<std::size_t>(found - machines.begin());
    machine_names.emplace(machine, machine == 0 ? QStringLiteral("this machine") : from_view(entry.system.cpu_model));
    const QPointF point = point_of(entry);
    groups[{machine, entry.threads}] << point;
    points_by_threads_[entry.threads] << point;
    thread_counts.emplace(entry.threads, 0);
    largest_k = std::max(largest_k, entry.k);
    slowest = std::max(slowest, point.y());
    fastest = std::min(fastest, point.y());
  }
  std::size_t marker = 0;
  for (auto& [threads, index] : thread_counts) index = marker++;
  for (const auto& [k, index] : best) best_points_ << point_of(history.entries[index]);

  auto* size_axis = new QCategoryAxis;
  size_axis->setTitleText(QStringLiteral("Digits"));
  size_axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  for (int k = kMinSizeExponent; k <= largest_k; ++k)
    size_axis->append(from_view(short_size_name(k)), static_cast<double>(k));
  size_axis->setRange(kMinSizeExponent - 0.5, largest_k + 0.5);
  auto* seconds_axis = new QLogValueAxis;
  seconds_axis->setTitleText(QStringLiteral("Seconds"));
  seconds_axis->setLabelFormat(QStringLiteral("%g"));
  seconds_axis->setBase(10);
  seconds_axis->setMinorTickCount(0);
  // Whole decades, so that every tick has a label.
  seconds_axis->setRange(std::pow(10.0, std::floor(std::log10(fastest / 2))),
                         std::pow(10.0, std::ceil(std::log10(slowest * 2))));
  chart_->addAxis(size_axis, Qt::AlignBottom);
  chart_->addAxis(seconds_axis, Qt::AlignLeft);

  const auto add = [&](QXYSeries* series) {
    chart_->addSeries(series);
    series->attachAxis(size_axis);
    series->attachAxis(seconds_axis);
  };
  for (const auto& [group, points] : groups) {
    const auto& [machine, threads] = group;
    auto* series = new QScatterSeries;
    series->setName(machine_names[machine] + QStringLiteral(", ") + threads_text(threads));
    series->setColor(kMachineColours[static_cast<qsizetype>(machine % kMachineColours.size())]);
    series->setBorderColor(Qt::white);
    series->setMarkerShape(kThreadMarkers[static_cast<qsizetype>(thread_counts[threads] % kThreadMarkers.size())]);
    series->setMarkerSize(std::max(kSmallestMarker, kLargestMarker - kMarkerStep * thread_counts[threads]));
    series->append(points);
    add(series);
  }
  auto* best_line = new QLineSeries;
  best_line->setName(QStringLiteral("best on this machine"));
  best_line->setPen(QPen(Qt::black, 2));
  best_line->append(best_points_);
  add(best_line);
}

void HistoryWindow::export_csv() {
  const QString path =
      dialogs_.choose_save_file(this, QStringLiteral("Export history"), QStringLiteral("vardis-history.csv"));
  if (path.isEmpty()) return;
  QSaveFile file(path);
  const std::string csv = history_csv(entries_);
  if (!file.open(QIODevice::WriteOnly) || file.write(csv.data(), static_cast<qint64>(csv.size())) < 0 ||
      !file.commit()) {
    dialogs_.inform(this,
                    QStringLiteral("Cannot write %1: %2\nNothing was exported. Choose a folder you can write to.")
                        .arg(QDir::toNativeSeparators(path), file.errorString()),
                    QStringLiteral("ERROR"));
  }
}

}  // namespace vardis::shell
