#pragma once
// The travel of one axis as a bar: where the axis stands, where its switch
// is (pressed at and below: the shaded stretch) and its end stops, if it has
// any (dark beyond them). The range takes in the switch, the start, the end
// stops and every position the axis has reached.

#include <QColor>
#include <QWidget>

#include "weg_bereich.h"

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

  QColor farbe_;
  TWegBereich bereich_;
  int64_t position_ = 0;
  bool gedrueckt_ = false;
};
