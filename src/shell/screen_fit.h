#pragma once
// Opening sizes that fit the screen at any display scale: a window asks for a
// size in device-independent pixels, which at a scale of 2 on a small screen
// may be larger than the screen itself.

#include <QSize>

class QWidget;

namespace vardis::shell {

// Gives a top-level window the wanted size, or less where its screen's
// available area (less room for the window frame) is smaller, and centres it
// there.
void fit_on_screen(QWidget& window, QSize wanted);

}  // namespace vardis::shell
