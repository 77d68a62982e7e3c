#pragma once
// SIGINT, SIGTERM and SIGHUP close the window as its close box would: a run in
// progress is stopped (and its work files deleted) before the program ends. The
// handler only writes a byte to a socket pair; the window's event loop, or the event
// pump of a run, reads it and closes the window.

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace vardis::shell {

class CloseOnSignal final : public QObject {
  Q_OBJECT

 public:
  // One at a time: the handlers are process-wide.
  explicit CloseOnSignal(QWidget& window);
  ~CloseOnSignal() override;
  CloseOnSignal(const CloseOnSignal&) = delete;
  CloseOnSignal& operator=(const CloseOnSignal&) = delete;

 private:
  void signalled();

  QWidget& window_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vardis::shell
