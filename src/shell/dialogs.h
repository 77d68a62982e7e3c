#pragma once
// Every modal question the window asks goes through Dialogs, so that tests can
// answer them from a script instead of clicking boxes.

#include <QDialog>
#include <QString>

class QComboBox;

namespace vardis::shell {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The size dialog: the size exponent k of the chosen size, or 0 when cancelled.
  virtual int choose_size(QWidget* parent) = 0;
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
  int choose_size(QWidget* parent) override;
  void show_about(QWidget* parent) override;
  void inform(QWidget* parent, const QString& text, const QString& caption) override;
  bool ask(QWidget* parent, const QString& text, const QString& caption) override;
  QString choose_save_file(QWidget* parent, const QString& caption, const QString& suggested_name) override;
};

// "Setting": a drop-down of the twelve sizes, the first one selected, and OK.
class SizeDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit SizeDialog(QWidget* parent = nullptr);
  // k of the selected size.
  int size_exponent() const;
  QComboBox* size_list() const { return sizes_; }

 private:
  QComboBox* sizes_;
};

// "About Vardis".
class AboutBox final : public QDialog {
  Q_OBJECT

 public:
  explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace vardis::shell
