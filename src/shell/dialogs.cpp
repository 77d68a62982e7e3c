/*
 * Builds the window front end's dialogs. The size dialog offers the twelve record sizes in a
 * drop-down. Beside it is a list of the extended sizes with, for each, the best verified time on
 * this machine and the memory and disk a run would need, gathered by extended_size_facts from the
 * history and run_needs. The About box, the message, question and save-file dialogs, and the
 * stress-test choice are also here. Each WidgetDialogs call builds its dialog on the stack and
 * runs it modally with exec, so nothing outlives the call.
 */
#include "shell/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "driver/progress.h"
#include "platform/machine.h"
#include "shell/qt_text.h"
#include "shell/stress_window.h"
#include "summary/sizes.h"

namespace vardis::shell {

namespace {

QLabel* centred_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

// A one-pixel black rule across the middle of a dialog.
QFrame* rule(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  // A black palette with the WindowText foreground role, together with the plain shadow, draws the
  // line as a flat black rule rather than a sunken bevel.
  line->setPalette(QPalette(Qt::black));
  line->setForegroundRole(QPalette::WindowText);
  return line;
}

// A single default OK button that accepts the dialog.
QDialogButtonBox* ok_button(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
  buttons->setCenterButtons(true);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  // Only accepted is connected, so OK ends exec with QDialog::Accepted, which is what the choose_
  // functions test for.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  return buttons;
}

// An amount of memory or disk in short: "2.50 GiB".
QString amount_text(std::uint64_t bytes) {
  // Keeps the text before " (", dropping whatever memory_text puts in parentheses; when there is
  // no " (", find gives npos and substr keeps the whole text.
  const std::string text = memory_text(bytes);
  return QString::fromStdString(text.substr(0, text.find(" (")));
}

// kExtendedColumns, the last enumerator, counts the columns before it (four).
enum ExtendedColumn { kSizeColumn, kBestColumn, kMemoryColumn, kDiskColumn, kExtendedColumns };

QTreeWidget* extended_size_list(const std::vector<ExtendedSizeFacts>& extended, const QFont& fixed, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setColumnCount(kExtendedColumns);
  list->setHeaderLabels(
      {QStringLiteral("Size"), QStringLiteral("Best here"), QStringLiteral("Memory"), QStringLiteral("Disk")});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Sizing to the contents with both scroll bars off lets the list grow to show every row, which
  // the dialog's fixed-size layout then takes on.
  list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (const ExtendedSizeFacts& size : extended) {
    auto* row = new QTreeWidgetItem(list);
    row->setText(kSizeColumn, from_view(size_name(size.k)));
    row->setFont(kSizeColumn, fixed);
    // The exponent is stored with the row, so size_exponent reads it back without parsing the
    // displayed name.
    row->setData(kSizeColumn, Qt::UserRole, size.k);
    row->setText(kBestColumn, size.best_ms
                                  ? QString::fromStdString(seconds_text(static_cast<double>(*size.best_ms)) + " s")
                                  : QStringLiteral("none"));
    const RunNeeds& needs = size.needs;
    // A work array of zero bytes is shown as too little memory, with no disk figure beside it.
    if (needs.work_array_bytes == 0) {
      row->setText(kMemoryColumn, QStringLiteral("too little"));
      row->setText(kDiskColumn, QStringLiteral("-"));
    } else {
      row->setText(kMemoryColumn, amount_text(needs.work_array_bytes) +
                                      (needs.in_core ? QStringLiteral(" in core") : QStringLiteral(" out of core")));
      row->setText(kDiskColumn, amount_text(needs.disk_bytes));
    }
  }
  // Columns are sized only after all rows are filled, so each one fits its widest text.
  for (int column = 0; column < kExtendedColumns; ++column) list->resizeColumnToContents(column);
  return list;
}

}  // namespace

// Yields one entry per extended size, from kMaxRecordSizeExponent + 1 to kMaxSizeExponent in
// ascending order; best_ms stays unset for a size with no verified run on `machine`.
std::vector<ExtendedSizeFacts> extended_size_facts(const std::vector<HistoryEntry>& entries, const SystemInfo& machine,
                                                   const RunOptions& options) {
  const std::map<int, std::size_t> best = best_runs(entries, machine);
  std::vector<ExtendedSizeFacts> facts;
  for (int k = kMaxRecordSizeExponent + 1; k <= kMaxSizeExponent; ++k) {
    ExtendedSizeFacts size;
    size.k = k;
    // best_runs returns indexes into the same `entries`, so the lookup stays within the vector.
    if (const auto found = best.find(k); found != best.end()) size.best_ms = entries[found->second].elapsed_ms;
    size.needs = run_needs(k, options);
    facts.push_back(size);
  }
  return facts;
}

SizeDialog::SizeDialog(QWidget* parent, std::vector<ExtendedSizeFacts> extended)
    : QDialog(parent), sizes_(new QComboBox(this)), all_cores_(new QCheckBox(QStringLiteral("Use all cores"), this)) {
  setWindowTitle(QStringLiteral("Setting"));
  // Item i is size exponent kMinSizeExponent + i; size_exponent depends on this order when no
  // extended row is selected.
  for (int k = kMinSizeExponent; k <= kMaxRecordSizeExponent; ++k) sizes_->addItem(from_view(size_name(k)));
  sizes_->setCurrentIndex(0);
  // The names are right-aligned in five characters: keep their spaces lined up.
  QFont fixed = sizes_->font();
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFamily(QStringLiteral("Monospace"));
  sizes_->setFont(fixed);
  // With no facts given, they are built from an empty history and default machine and options:
  // every best time reads "none", but the list still shows each extended size.
  if (extended.empty()) extended = extended_size_facts({}, SystemInfo{}, RunOptions{});
  extended_ = extended_size_list(extended, fixed, this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(centred_label(QStringLiteral("Select digits of pi to be calculated."), this));
  layout->addWidget(sizes_, 0, Qt::AlignHCenter);
  auto* group = new QGroupBox(QStringLiteral("Extended sizes (not kept in the records)"), this);
  auto* group_layout = new QVBoxLayout(group);
  group_layout->addWidget(extended_);
  layout->addWidget(group);
  // One choice at a time: a row of the list, or the drop-down once it is used again.
  connect(sizes_, &QComboBox::activated, extended_, &QTreeWidget::clearSelection);
  connect(sizes_, &QComboBox::currentIndexChanged, extended_, &QTreeWidget::clearSelection);
  all_cores_->setChecked(false);
  all_cores_->setToolTip(
      tr("Share the transforms among every core. Such a run's time is kept in the\n"
         "history but never in the records, which hold single-thread times."));
  layout->addWidget(all_cores_, 0, Qt::AlignHCenter);
  layout->addWidget(rule(this));
  layout->addWidget(ok_button(this));
  // SetFixedSize makes the dialog take its layout's size hint and not be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  sizes_->setFocus();
}

std::optional<StressChoice> WidgetDialogs::choose_stress(QWidget* parent, const std::vector<stress::StressCpu>& cpus) {
  StressDialog dialog(cpus, parent);
  // An accepted dialog with nothing ticked shows a note and opens again; only cancelling leaves
  // the loop, giving no choice.
  while (dialog.exec() == QDialog::Accepted) {
    if (!dialog.empty()) return dialog.choice();
    inform(&dialog, QStringLiteral("Tick at least one size and one CPU."), QStringLiteral("Stress test"));
  }
  return std::nullopt;
}

// A selected extended row takes precedence. Otherwise the drop-down index is mapped back: with
// kMinSizeExponent 14, index 0 gives 14 and index 3 gives 17.
int SizeDialog::size_exponent() const {
  const QList<QTreeWidgetItem*> chosen = extended_->selectedItems();
  if (!chosen.empty()) return chosen.front()->data(kSizeColumn, Qt::UserRole).toInt();
  return sizes_->currentIndex() + kMinSizeExponent;
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Vardis"));
  auto* layout = new QVBoxLayout(this);
  QLabel* product = centred_label(QStringLiteral("Vardis for Linux (Ver 1.1)"), this);
  QFont bold = product->font();
  bold.setBold(true);
  product->setFont(bold);
  layout->addWidget(product);
  layout->addWidget(centred_label(tr("by the Vardis developers"), this));
  layout->addSpacing(8);
  auto* text = new QLabel(tr("Vardis computes the decimal digits of pi, from 16K to 1G\n"
                             "digits, and tells how long the computation took.\n"
                             "\n"
                             "It runs the Gauss-Legendre iteration on numbers far larger\n"
                             "than memory: every number lives in a work file of its data\n"
                             "folder (ia.dat ... iy.dat), and products are\n"
                             "formed by fast Fourier transforms, in memory when they fit\n"
                             "and chunk by chunk from disk when they do not.\n"
                             "\n"
                             "The digits are written to pi_data.txt, the best time for\n"
                             "each size up to 32M is kept in the file I, and every run\n"
                             "in history.jsonl."),
                          this);
  layout->addWidget(text);
  layout->addSpacing(4);
  layout->addWidget(new QLabel(tr("Choose Help for more."), this));
  layout->addSpacing(4);
  // The version is a string_view, so it is converted with its explicit length rather than as a
  // null-terminated string.
  const std::string_view version = program_version();
  layout->addWidget(centred_label(
      tr("Version %1").arg(QString::fromLatin1(version.data(), static_cast<qsizetype>(version.size()))), this));
  layout->addWidget(centred_label(QStringLiteral("2026"), this));
  layout->addWidget(ok_button(this));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

SizeChoice WidgetDialogs::choose_size(QWidget* parent, const std::vector<ExtendedSizeFacts>& extended) {
  SizeDialog dialog(parent, extended);
  // A cancelled dialog gives a default-constructed SizeChoice.
  if (dialog.exec() != QDialog::Accepted) return {};
  return {dialog.size_exponent(), dialog.all_cores_box()->isChecked()};
}

void WidgetDialogs::show_about(QWidget* parent) {
  AboutBox box(parent);
  box.exec();
}

void WidgetDialogs::inform(QWidget* parent, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

QString WidgetDialogs::choose_save_file(QWidget* parent, const QString& caption, const QString& suggested_name) {
  // The suggested name is placed in the home directory; Qt's getSaveFileName returns an empty
  // string when the user cancels.
  return QFileDialog::getSaveFileName(parent, caption, QDir::home().filePath(suggested_name),
                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
}

bool WidgetDialogs::ask(QWidget* parent, const QString& text, const QString& caption) {
  // Yes is the default button; anything other than Yes, closing the box included, counts as no.
  return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
         QMessageBox::Yes;
}

}  // namespace vardis::shell
