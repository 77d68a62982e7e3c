#pragma once
// Dialogs answered from a script, with every box recorded in the order shown.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>

#include "shell/dialogs.h"

namespace vardis::shell::testing {

class ScriptedDialogs final : public Dialogs {
 public:
  // Answers of the size dialog (k, or 0 for Cancel); Cancel once they run out.
  std::deque<int> sizes;
  // Whether the size dialog's "Use all cores" is ticked.
  bool all_cores = false;
  // The extended sizes the window gave the size dialog when it was last shown.
  std::vector<ExtendedSizeFacts> extended;
  // The answer of the stress dialog (unset: Cancel).
  std::optional<StressChoice> stress;
  // Answers of the Yes/No questions; No once they run out.
  std::deque<bool> answers;
  // The answer of the save-file dialog ("" for Cancel).
  QString save_path;
  // Called when a box with this caption is shown, after it was recorded.
  std::map<QString, std::function<void()>> on_box;
  // "Setting", "About", "<caption>: <text>" for a message, "<caption>? <text>" for a question.
  QStringList shown;

  SizeChoice choose_size(QWidget*, const std::vector<ExtendedSizeFacts>& extended_sizes) override {
    extended = extended_sizes;
    shown << QStringLiteral("Setting");
    if (sizes.empty()) return {};
    const int k = sizes.front();
    sizes.pop_front();
    return {k, all_cores};
  }

  std::optional<StressChoice> choose_stress(QWidget*, const std::vector<stress::StressCpu>&) override {
    shown << QStringLiteral("Stress test");
    return stress;
  }

  void show_about(QWidget*) override { shown << QStringLiteral("About"); }

  void inform(QWidget*, const QString& text, const QString& caption) override {
    shown << caption + QStringLiteral(": ") + text;
    call_hook(caption);
  }

  QString choose_save_file(QWidget*, const QString& caption, const QString&) override {
    shown << caption + QStringLiteral("...");
    return save_path;
  }

  bool ask(QWidget*, const QString& text, const QString& caption) override {
    shown << caption + QStringLiteral("? ") + text;
    call_hook(caption);
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }

 private:
  void call_hook(const QString& caption) {
    if (const auto hook = on_box.find(caption); hook != on_box.end()) hook->second();
  }
};

}  // namespace vardis::shell::testing
