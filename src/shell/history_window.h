#pragma once
// The History window: every run of history.jsonl in a table, newest first and
// sorted by any column on a header click, and a chart of time (logarithmic)
// against the sizes 16K, 32K, ... (one step per doubling): a colour for each
// machine, a marker shape for each thread count, and a line through this
// machine's best time for each size. Export writes the runs as CSV.

#include <QList>
#include <QPointF>
#include <QWidget>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/machine.h"
#include "records/history.h"

class QChart;
class QChartView;
class QLabel;
class QTableWidget;

namespace vardis::shell {

class Dialogs;

class HistoryWindow final : public QWidget {
  Q_OBJECT

 public:
  HistoryWindow(Dialogs& dialogs, std::filesystem::path history_file, SystemInfo machine, QWidget* parent = nullptr);

  // Reads the file again and redraws the table and the chart.
  void reload();
  // Asks where to and writes the runs as CSV.
  void export_csv();

  // What is shown, for the tests: the table, the chart, the points of each
  // thread count (size exponent, seconds) and those of the best-time line.
  QTableWidget* table() const { return table_; }
  QChart* chart() const { return chart_; }
  const std::map<int, QList<QPointF>>& points_by_threads() const { return points_by_threads_; }
  const QList<QPointF>& best_points() const { return best_points_; }
  QString warnings() const;

 private:
  // What tells machines apart, as SystemInfo::same_machine does.
  using MachineKey = std::tuple<std::string, unsigned, std::uint64_t>;
  static MachineKey machine_key(const SystemInfo& system);

  void fill_table(const History& history, const std::map<int, std::size_t>& best);
  void draw_chart(const History& history, const std::map<int, std::size_t>& best);

  Dialogs& dialogs_;
  std::filesystem::path history_file_;
  SystemInfo machine_;
  QTableWidget* table_;
  QChart* chart_;
  QChartView* chart_view_;
  QLabel* status_;
  std::vector<HistoryEntry> entries_;
  std::map<int, QList<QPointF>> points_by_threads_;
  QList<QPointF> best_points_;
};

}  // namespace vardis::shell
