#include "shell/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace vardis::shell {

namespace {

const QColor kBackground = Qt::white;
const QColor kForeground = Qt::black;

QFont log_font() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setWeight(QFont::Normal);
  // Hinted glyphs have whole-pixel advances, so that every character of the fixed
  // pitch is exactly char_width() wide and the columns stay on a pixel grid.
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent), font_(log_font()) {
  const QFontMetrics metrics(font_);
  // The font's "average" width can be rounded away from the real advance; in a
  // fixed-pitch font any character's advance is the width of every character.
  char_width_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
  line_height_ = std::max(1, metrics.lineSpacing());  // height plus leading

  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  horizontalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setPageStep(kHorizontalPage);
  verticalScrollBar()->setSingleStep(1);
  lines_ << QString();
  update_scroll_ranges();
}

void LogView::set_text(const QString& text) {
  text_ = text.left(kCapacity);
  anchor_ = cursor_ = Place{};
  text_changed();
}

void LogView::append(const QString& more) {
  text_ += more.left(kCapacity - text_.size());
  text_changed();
}

void LogView::text_changed() {
  lines_ = text_.split(QLatin1Char('\n'));
  viewport()->update();
}

// Vertical: the text is taken as kLines lines, so the range ends once that many fit.
// Horizontal: kColumns characters, plus two more so the last one can clear the margin.
// Both divisions truncate toward zero, so a client a character or so wider than the
// text still gets a range of 1.
void LogView::update_scroll_ranges() {
  const QSize client = viewport()->size();
  const int lines_shown = client.height() / line_height_;
  QScrollBar* vertical = verticalScrollBar();
  vertical->setRange(0, std::max(0, kLines - lines_shown));
  vertical->setPageStep(std::max(1, lines_shown));

  horizontalScrollBar()->setRange(0, std::max(0, (text_width() - client.width()) / char_width_ + 2));
}

void LogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  update_scroll_ranges();
}

void LogView::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx * char_width_, dy * line_height_); }

QPoint LogView::text_origin() const {
  return {kMargin - horizontalScrollBar()->value() * char_width_,
          kMargin - verticalScrollBar()->value() * line_height_};
}

int LogView::column_x(int line, int column) const {
  return QFontMetrics(font_).horizontalAdvance(lines_[line].left(column));
}

void LogView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(event->rect(), kBackground);
  painter.setFont(font_);
  const QFontMetrics metrics(font_);
  const QPoint origin = text_origin();
  const Place first = std::min(anchor_, cursor_);
  const Place last = std::max(anchor_, cursor_);
  const QColor highlight = palette().color(QPalette::Highlight);
  const QColor highlighted_text = palette().color(QPalette::HighlightedText);

  for (int line = 0; line < lines_.size(); ++line) {
    const int top = origin.y() + line * line_height_;
    if (top + line_height_ <= event->rect().top()) continue;
    if (top > event->rect().bottom()) break;
    const QString& text = lines_[line];
    const int baseline = top + metrics.ascent();
    painter.setPen(kForeground);
    painter.drawText(origin.x(), baseline, text);

    if (first == last || line < first.line || line > last.line) continue;
    const int from = line == first.line ? first.column : 0;
    const int to = line == last.line ? last.column : static_cast<int>(text.size());
    const int left = origin.x() + column_x(line, from);
    // A selected line feed shows as one character of highlight.
    const int right = origin.x() + column_x(line, to) + (line < last.line ? char_width_ : 0);
    painter.fillRect(QRect(left, top, right - left, line_height_), highlight);
    painter.setPen(highlighted_text);
    painter.drawText(left, baseline, text.mid(from, to - from));
  }
}

LogView::Place LogView::place_at(QPoint viewport_point) const {
  const QPoint origin = text_origin();
  const int y = viewport_point.y() - origin.y();
  Place place;
  place.line = std::clamp(y < 0 ? 0 : y / line_height_, 0, static_cast<int>(lines_.size()) - 1);
  const int x = viewport_point.x() - origin.x();
  const int length = static_cast<int>(lines_[place.line].size());
  // The boundary nearest to x: past a character once x is beyond its middle.
  while (place.column < length) {
    const int left = column_x(place.line, place.column);
    const int right = column_x(place.line, place.column + 1);
    if (x < (left + right) / 2) break;
    ++place.column;
  }
  return place;
}

int LogView::offset_of(Place place) const {
  int offset = 0;
  for (int line = 0; line < place.line; ++line) offset += static_cast<int>(lines_[line].size()) + 1;
  return offset + place.column;
}

QString LogView::selected_text() const {
  const int from = offset_of(std::min(anchor_, cursor_));
  const int to = offset_of(std::max(anchor_, cursor_));
  return text_.mid(from, to - from);
}

void LogView::select_all() {
  anchor_ = Place{};
  cursor_ = Place{static_cast<int>(lines_.size()) - 1, static_cast<int>(lines_.back().size())};
  viewport()->update();
}

void LogView::copy() const {
  const QString selection = selected_text();
  if (!selection.isEmpty()) QApplication::clipboard()->setText(selection);
}

void LogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  cursor_ = place_at(event->position().toPoint());
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
  viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  cursor_ = place_at(event->position().toPoint());
  viewport()->update();
}

// As elsewhere on X11, a finished selection also becomes the primary selection.
void LogView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  QClipboard* clipboard = QApplication::clipboard();
  if (clipboard->supportsSelection() && anchor_ != cursor_) {
    clipboard->setText(selected_text(), QClipboard::Selection);
  }
}

void LogView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) return copy();
  if (event->matches(QKeySequence::SelectAll)) return select_all();
  QAbstractScrollArea::keyPressEvent(event);
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy_action = menu.addAction(tr("&Copy"), this, &LogView::copy);
  copy_action->setShortcut(QKeySequence::Copy);
  copy_action->setEnabled(anchor_ != cursor_);
  menu.addAction(tr("Select &All"), this, &LogView::select_all)->setShortcut(QKeySequence::SelectAll);
  menu.exec(event->globalPos());
}

}  // namespace vardis::shell
