#include "shell/history_window.h"

#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "driver/progress.h"
#include "summary/sizes.h"
#include "shell/dialogs.h"
#include "shell/qt_text.h"

namespace vardis::shell {

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 760;
constexpr int kChartHeight = 400;
constexpr double kMsPerSecond = 1000.0;
// A run timed at 0 ms still needs a place on a logarithmic axis.
constexpr double kShortestSeconds = 0.001;

const QStringList kColumns = {QStringLiteral("Best"),    QStringLiteral("Ended (UTC)"), QStringLiteral("Size"),
                              QStringLiteral("Threads"), QStringLiteral("Time (s)"),    QStringLiteral("Outcome"),
                              QStringLiteral("Verdict"), QStringLiteral("Products"),    QStringLiteral("Program"),
                              QStringLiteral("CPU"),     QStringLiteral("Cores"),       QStringLiteral("OS")};

QPointF point_of(const HistoryEntry& entry) {
  return {static_cast<double>(digit_count(entry.k)),
          std::max(static_cast<double>(entry.elapsed_ms) / kMsPerSecond, kShortestSeconds)};
}

bool is_best(const std::map<int, std::size_t>& best, const HistoryEntry& entry, std::size_t index) {
  const auto found = best.find(entry.k);
  return found != best.end() && found->second == index;
}

QLogValueAxis* log_axis(const QString& title, const QString& format) {
  auto* axis = new QLogValueAxis;
  axis->setTitleText(title);
  axis->setLabelFormat(format);
  axis->setBase(10);
  axis->setMinorTickCount(0);
  return axis;
}

}  // namespace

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
  resize(kWidth, kHeight);

  table_->setColumnCount(static_cast<int>(kColumns.size()));
  table_->setHorizontalHeaderLabels(kColumns);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->setVisible(false);
  chart_->setTitle(QStringLiteral("Time against size"));
  chart_view_->setRenderHint(QPainter::Antialiasing);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(chart_view_);
  splitter->addWidget(table_);
  chart_view_->setMinimumHeight(kChartHeight);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);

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
                .arg(QString::fromStdString(history_file_.string()));
  for (const std::string& warning : history.warnings) status << QString::fromStdString(warning);
  status_->setText(status.join(QLatin1Char('\n')));
}

QString HistoryWindow::warnings() const { return status_->text().section(QLatin1Char('\n'), 1); }

void HistoryWindow::fill_table(const History& history, const std::map<int, std::size_t>& best) {
  table_->setRowCount(static_cast<int>(history.entries.size()));
  int row = 0;
  for (std::size_t i = history.entries.size(); i-- > 0; ++row) {
    const HistoryEntry& entry = history.entries[i];
    const QString time = QString::fromStdString(seconds_text(static_cast<double>(entry.elapsed_ms)));
    const QString products = entry.work_array_bytes == 0 ? QStringLiteral("-")
                             : entry.in_core             ? QStringLiteral("in core")
                                                         : QStringLiteral("out of core");
    const QStringList cells = {is_best(best, entry, i) ? QStringLiteral("*") : QString(),
                               from_view(entry.time_utc),
                               from_view(short_size_name(entry.k)),
                               QString::number(entry.threads),
                               time,
                               from_view(entry.outcome),
                               from_view(entry.verdict),
                               products,
                               from_view(entry.program),
                               from_view(entry.system.cpu_model),
                               QString::number(entry.system.cores),
                               from_view(entry.system.os)};
    for (int column = 0; column < cells.size(); ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (column == 3 || column == 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table_->setItem(row, column, item);
    }
  }
  table_->resizeColumnsToContents();
}

// Only verified runs: a failed, stopped or wrong run has no time to compare.
void HistoryWindow::draw_chart(const History& history, const std::map<int, std::size_t>& best) {
  chart_->removeAllSeries();
  for (QAbstractAxis* axis : chart_->axes()) chart_->removeAxis(axis);
  points_by_threads_.clear();
  best_points_.clear();
  for (const HistoryEntry& entry : history.entries)
    if (entry.verified()) points_by_threads_[entry.threads] << point_of(entry);
  for (const auto& [k, index] : best) best_points_ << point_of(history.entries[index]);

  auto* digits_axis = log_axis(QStringLiteral("Digits"), QStringLiteral("%g"));
  auto* seconds_axis = log_axis(QStringLiteral("Seconds"), QStringLiteral("%g"));
  digits_axis->setRange(static_cast<double>(digit_count(kMinSizeExponent)) / 2,
                        static_cast<double>(digit_count(kMaxSizeExponent)) * 2);
  double slowest = 1;
  for (const auto& [threads, points] : points_by_threads_)
    for (const QPointF& point : points) slowest = std::max(slowest, point.y());
  seconds_axis->setRange(kShortestSeconds / 2, std::pow(10.0, std::ceil(std::log10(slowest * 2))));
  chart_->addAxis(digits_axis, Qt::AlignBottom);
  chart_->addAxis(seconds_axis, Qt::AlignLeft);

  const auto add = [&](QXYSeries* series) {
    chart_->addSeries(series);
    series->attachAxis(digits_axis);
    series->attachAxis(seconds_axis);
  };
  for (const auto& [threads, points] : points_by_threads_) {
    auto* series = new QScatterSeries;
    series->setName(threads == 1 ? QStringLiteral("1 thread") : QStringLiteral("%1 threads").arg(threads));
    series->setMarkerSize(8);
    series->append(points);
    add(series);
  }
  auto* best_line = new QLineSeries;
  best_line->setName(QStringLiteral("best on this machine"));
  best_line->setPointsVisible(true);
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
    dialogs_.inform(this, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()), QStringLiteral("ERROR"));
  }
}

}  // namespace vardis::shell
