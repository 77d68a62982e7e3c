#pragma once
// The log view: the window's text, drawn in a fixed-pitch font on white, with
// scroll bars whose units are one character and one line. The text is taken to be
// at most 42 lines of 80 characters when the scroll ranges are set; whatever lies
// beyond can still be selected and copied.

#include <QAbstractScrollArea>
#include <QFont>
#include <QString>
#include <QStringList>

namespace vardis::shell {

class LogView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kLines = 42;           // lines the scroll range allows for
  static constexpr int kColumns = 80;         // characters per line it allows for
  static constexpr int kMargin = 4;           // pixels between the client edge and the text
  static constexpr int kHorizontalPage = 8;   // characters per horizontal page step
  static constexpr int kCapacity = 2048 - 1;  // characters the log holds (a 2048-byte text)

  explicit LogView(QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  // Replaces the text; cut to kCapacity characters.
  void set_text(const QString& text);
  // Appends to the text; whatever would go past kCapacity is dropped.
  void append(const QString& more);

  int char_width() const { return char_width_; }
  int line_height() const { return line_height_; }
  int text_width() const { return kColumns * char_width_; }

  // The selected text ("" when nothing is selected).
  QString selected_text() const;
  void select_all();
  void copy() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // A place between two characters: line index and column (0 = before the first).
  struct Place {
    int line = 0;
    int column = 0;
    friend bool operator==(const Place&, const Place&) = default;
    friend auto operator<=>(const Place&, const Place&) = default;
  };

  void text_changed();
  void update_scroll_ranges();
  Place place_at(QPoint viewport_point) const;
  int column_x(int line, int column) const;  // x of a column, relative to the text origin
  int offset_of(Place place) const;          // index into text_
  QPoint text_origin() const;                // viewport point of line 0, column 0 (top left)

  QFont font_;
  int char_width_ = 0;
  int line_height_ = 0;
  QString text_;
  QStringList lines_;  // text_ split at line feeds
  Place anchor_;       // where the selection started
  Place cursor_;       // where it ends; equal to anchor_ when nothing is selected
};

}  // namespace vardis::shell
