#include "shell/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace vardis::shell {

void fit_on_screen(QWidget& window, QSize wanted) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window.resize(wanted);
    return;
  }
  const QRect available = screen->availableGeometry();
  // The frame a window manager adds is outside the size set here.
  const int border = window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &window);
  const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
  const QSize room(available.width() - 2 * border, available.height() - title - 2 * border);
  const QSize size = wanted.boundedTo(room).expandedTo(window.minimumSizeHint().boundedTo(room));
  window.resize(size);
  // move() places the frame, which is larger than the size by the room left for it.
  window.move(available.left() + std::max(0, (available.width() - 2 * border - size.width()) / 2),
              available.top() + std::max(0, (available.height() - title - 2 * border - size.height()) / 2));
}

}  // namespace vardis::shell
