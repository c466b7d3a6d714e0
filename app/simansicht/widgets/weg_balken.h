#pragma once
// The travel of one axis as a bar: where the axis stands, where its switch
// is (pressed at and below: the shaded stretch) and its end stops, if it has
// any (dark beyond them). The range takes in the switch, the start, the end
// stops and every position the axis has reached.

#include <QColor>
#include <QWidget>
#include <optional>

class TWegBalken : public QWidget {
 public:
  explicit TWegBalken(QColor farbe, QWidget* parent = nullptr);
  // A fresh machine. An end stop at the limit of int64_t is none.
  void neu(int64_t schalter, int64_t start, int64_t grenzeMin, int64_t grenzeMax);
  void setPosition(int64_t position, bool gedrueckt);
  QSize sizeHint() const override { return {240, 34}; }
  QSize minimumSizeHint() const override { return {160, 34}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double xVon(int64_t wert) const;
  void bereichSetzen();

  QColor farbe_;
  int64_t schalter_ = 0, position_ = 0;
  std::optional<int64_t> grenzeMin_, grenzeMax_;
  int64_t gesehenMin_ = 0, gesehenMax_ = 0;  // the positions to take in
  int64_t min_ = 0, max_ = 1;                // the range shown
  bool gedrueckt_ = false;
};
