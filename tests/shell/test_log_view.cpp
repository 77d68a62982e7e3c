// The log view's scroll model (one character and one line per unit, the text taken
// as 42 lines of 80 characters), its bounded text, and selection with copy.

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include "shell/log_view.h"

using vardis::shell::LogView;

namespace {

// Resizes the view until its client area (the viewport) has the given size; the
// scroll bars come and go with their ranges, so this may take a few rounds. Each
// round lets the deferred layout of the bars land before measuring, or the rounds
// can chase a bar that is about to appear.
bool resize_client(LogView& view, QSize client) {
  for (int round = 0; round < 8 && view.viewport()->size() != client; ++round) {
    view.resize(view.size() + client - view.viewport()->size());
    QCoreApplication::processEvents();
  }
  return view.viewport()->size() == client;
}

// The viewport point inside the given character cell, left of its middle.
QPoint cell(const LogView& view, int line, int column) {
  return {LogView::kMargin + column * view.char_width() + 1,
          LogView::kMargin + line * view.line_height() + view.line_height() / 2};
}

}  // namespace

class LogViewTest : public QObject {
  Q_OBJECT

 private slots:
  void scroll_ranges_data();
  void scroll_ranges();
  void page_steps_are_a_screen_of_lines_and_eight_characters();
  void text_stops_at_capacity();
  void drag_selects_and_copy_puts_it_on_the_clipboard();
};

void LogViewTest::scroll_ranges_data() {
  QTest::addColumn<int>("extra_columns");  // client width = text width + this many characters
  QTest::addColumn<int>("lines");          // client height = this many lines...
  QTest::addColumn<int>("extra_pixels");   // ...plus these pixels
  QTest::addColumn<int>("horizontal_max");
  QTest::addColumn<int>("vertical_max");
  QTest::newRow("42 lines high, 2 characters wider") << 2 << 42 << 0 << 0 << 0;
  QTest::newRow("60 lines high, 10 characters wider") << 10 << 60 << 0 << 0 << 0;
  QTest::newRow("just under 42 lines") << 2 << 41 << 1 << 0 << 1;
  QTest::newRow("10 lines and a half") << 2 << 10 << 5 << 0 << 32;
  QTest::newRow("exactly the text width") << 0 << 42 << 0 << 2 << 0;
  QTest::newRow("one character wider") << 1 << 42 << 0 << 1 << 0;
  QTest::newRow("eight characters narrower") << -8 << 42 << 0 << 10 << 0;
}

void LogViewTest::scroll_ranges() {
  QFETCH(int, extra_columns);
  QFETCH(int, lines);
  QFETCH(int, extra_pixels);
  QFETCH(int, horizontal_max);
  QFETCH(int, vertical_max);
  LogView view;
  view.show();
  const QSize client(view.text_width() + extra_columns * view.char_width(), lines * view.line_height() + extra_pixels);
  QVERIFY(resize_client(view, client));
  QCOMPARE(view.horizontalScrollBar()->minimum(), 0);
  QCOMPARE(view.horizontalScrollBar()->maximum(), horizontal_max);
  QCOMPARE(view.verticalScrollBar()->minimum(), 0);
  QCOMPARE(view.verticalScrollBar()->maximum(), vertical_max);
}

void LogViewTest::page_steps_are_a_screen_of_lines_and_eight_characters() {
  LogView view;
  view.show();
  QVERIFY(resize_client(view, {view.text_width() / 2, 10 * view.line_height() + 3}));
  QScrollBar* vertical = view.verticalScrollBar();
  QScrollBar* horizontal = view.horizontalScrollBar();

  vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QCOMPARE(vertical->value(), 10);
  vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
  QCOMPARE(vertical->value(), 9);
  for (int i = 0; i < 5; ++i) vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QCOMPARE(vertical->value(), 32);  // clamped at 42 - 10

  horizontal->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QCOMPARE(horizontal->value(), 8);
  horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  QCOMPARE(horizontal->value(), 9);
  horizontal->triggerAction(QAbstractSlider::SliderPageStepSub);
  horizontal->triggerAction(QAbstractSlider::SliderPageStepSub);
  QCOMPARE(horizontal->value(), 0);
}

void LogViewTest::text_stops_at_capacity() {
  LogView view;
  const QString line = QString(30, QLatin1Char('x')) + QLatin1Char('\n');
  view.set_text(line.repeated(100));
  QCOMPARE(view.text().size(), LogView::kCapacity);
  view.append(QStringLiteral("more"));
  QCOMPARE(view.text(), line.repeated(100).left(LogView::kCapacity));

  view.set_text(QStringLiteral("short\n"));
  view.append(QStringLiteral("next"));
  QCOMPARE(view.text(), QStringLiteral("short\nnext"));
}

void LogViewTest::drag_selects_and_copy_puts_it_on_the_clipboard() {
  LogView view;
  view.set_text(QStringLiteral("alpha\nbeta\ngamma\n"));
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  QWidget* client = view.viewport();

  QTest::mousePress(client, Qt::LeftButton, {}, cell(view, 0, 2));
  QTest::mouseMove(client, cell(view, 1, 3));
  QTest::mouseRelease(client, Qt::LeftButton, {}, cell(view, 1, 3));
  QCOMPARE(view.selected_text(), QStringLiteral("pha\nbet"));

  QApplication::clipboard()->clear();
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("pha\nbet"));

  // Dragging backwards selects the same way; past the end of a line stops at its end.
  QTest::mousePress(client, Qt::LeftButton, {}, cell(view, 2, 40));
  QTest::mouseMove(client, cell(view, 1, 1));
  QTest::mouseRelease(client, Qt::LeftButton, {}, cell(view, 1, 1));
  QCOMPARE(view.selected_text(), QStringLiteral("eta\ngamma"));

  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(view.selected_text(), view.text());
}

QTEST_MAIN(LogViewTest)
#include "test_log_view.moc"
