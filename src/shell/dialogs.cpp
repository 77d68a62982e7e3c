#include "shell/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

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
  line->setPalette(QPalette(Qt::black));
  line->setForegroundRole(QPalette::WindowText);
  return line;
}

// A single default OK button that accepts the dialog.
QDialogButtonBox* ok_button(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
  buttons->setCenterButtons(true);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  return buttons;
}

}  // namespace

SizeDialog::SizeDialog(QWidget* parent)
    : QDialog(parent), sizes_(new QComboBox(this)), all_cores_(new QCheckBox(QStringLiteral("Use all cores"), this)) {
  setWindowTitle(QStringLiteral("Setting"));
  for (int k = kMinSizeExponent; k <= kMaxRecordSizeExponent; ++k) sizes_->addItem(from_view(size_name(k)));
  sizes_->setCurrentIndex(0);
  // The names are right-aligned in five characters: keep their spaces lined up.
  QFont fixed = sizes_->font();
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFamily(QStringLiteral("Monospace"));
  sizes_->setFont(fixed);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(centred_label(QStringLiteral("Select digits of pi to be calculated."), this));
  layout->addWidget(sizes_, 0, Qt::AlignHCenter);
  all_cores_->setChecked(false);
  all_cores_->setToolTip(
      tr("Share the transforms among every core. Such a run's time is kept in the\n"
         "history but never in the records, which hold single-thread times."));
  layout->addWidget(all_cores_, 0, Qt::AlignHCenter);
  layout->addWidget(rule(this));
  layout->addWidget(ok_button(this));
  layout->setSizeConstraint(QLayout::SetFixedSize);
  sizes_->setFocus();
}

std::optional<StressChoice> WidgetDialogs::choose_stress(QWidget* parent, const std::vector<stress::StressCpu>& cpus) {
  StressDialog dialog(cpus, parent);
  while (dialog.exec() == QDialog::Accepted) {
    if (!dialog.empty()) return dialog.choice();
    inform(&dialog, QStringLiteral("Tick at least one size and one CPU."), QStringLiteral("Stress test"));
  }
  return std::nullopt;
}

int SizeDialog::size_exponent() const { return sizes_->currentIndex() + kMinSizeExponent; }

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
  auto* text = new QLabel(tr("Vardis computes the decimal digits of pi, from 16K to 32M\n"
                             "digits, and tells how long the computation took.\n"
                             "\n"
                             "It runs the Gauss-Legendre iteration on numbers far larger\n"
                             "than memory: every number lives in a work file of its data\n"
                             "folder (ia.dat ... iy.dat), and products are\n"
                             "formed by fast Fourier transforms, in memory when they fit\n"
                             "and chunk by chunk from disk when they do not.\n"
                             "\n"
                             "The digits are written to pi_data.txt, the best time for\n"
                             "each size is kept in the file I, and every run in history.jsonl."),
                          this);
  layout->addWidget(text);
  layout->addSpacing(4);
  layout->addWidget(new QLabel(tr("Choose Help for more."), this));
  layout->addSpacing(4);
  const std::string_view version = program_version();
  layout->addWidget(centred_label(
      tr("Version %1").arg(QString::fromLatin1(version.data(), static_cast<qsizetype>(version.size()))), this));
  layout->addWidget(centred_label(QStringLiteral("2026"), this));
  layout->addWidget(ok_button(this));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

SizeChoice WidgetDialogs::choose_size(QWidget* parent) {
  SizeDialog dialog(parent);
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
  return QFileDialog::getSaveFileName(parent, caption, QDir::home().filePath(suggested_name),
                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
}

bool WidgetDialogs::ask(QWidget* parent, const QString& text, const QString& caption) {
  return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
         QMessageBox::Yes;
}

}  // namespace vardis::shell
