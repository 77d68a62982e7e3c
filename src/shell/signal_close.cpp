/*
 * Turns SIGINT, SIGTERM and SIGHUP into a window close: the handler writes one byte into a socket
 * pair, and a QSocketNotifier on the other end wakes the event loop, reads the byte and calls
 * close() on the window.
 */
#include "shell/signal_close.h"

#include <QSocketNotifier>
#include <QWidget>
#include <array>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vardis::shell {

namespace {

constexpr std::array kSignals = {SIGINT, SIGTERM, SIGHUP};
// The socket pair: the handler writes to [0], the notifier reads [1]. Only the
// handler may touch it from signal context, hence a plain array.
int g_signal_pipe[2] = {-1, -1};

extern "C" void on_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signal_pipe[0], &byte, 1);
}

}  // namespace

CloseOnSignal::CloseOnSignal(QWidget& window) : window_(window) {
  // If the pair cannot be made, no handler is installed and notifier_ stays null, which the
  // destructor checks.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pipe) != 0) return;
  notifier_ = new QSocketNotifier(g_signal_pipe[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &CloseOnSignal::signalled);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls that the signal interrupts resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) sigaction(number, &action, nullptr);
}

CloseOnSignal::~CloseOnSignal() {
  if (notifier_ == nullptr) return;
  for (const int number : kSignals) std::signal(number, SIG_DFL);
  delete notifier_;
  ::close(g_signal_pipe[0]);
  ::close(g_signal_pipe[1]);
  g_signal_pipe[0] = g_signal_pipe[1] = -1;
}

void CloseOnSignal::signalled() {
  char byte = 0;
  [[maybe_unused]] const ssize_t read = ::read(g_signal_pipe[1], &byte, 1);
  window_.close();
}

}  // namespace vardis::shell
