#pragma once
// The path the simulated machine has travelled, seen from above: X across,
// Y up, in steps at one scale on both axes, Z as the colour of the line
// (a bar beside it gives the lowest and highest Z seen). The picture takes
// in the whole path and, when the record knows them, the X and Y end stops.
// A cross marks where the machine stands. "Bahn löschen" in its context
// menu (and the view's button) starts the path afresh.

#include <QWidget>
#include <optional>

#include "ansicht_bahn.h"

class TBahnBild : public QWidget {
 public:
  explicit TBahnBild(QWidget* parent = nullptr);

  // A fresh machine: its X and Y end stops (none at the limits of int64_t)
  // and an empty path.
  void neu(int64_t xMin, int64_t xMax, int64_t yMin, int64_t yMax);
  // A polled position; redraws only when the path changed.
  void setPosition(const std::array<int64_t, 3>& position);
  void leeren();

  const TGefahreneBahn& bahn() const { return bahn_; }
  QSize sizeHint() const override { return {300, 240}; }
  QSize minimumSizeHint() const override { return {200, 160}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  TGefahreneBahn bahn_;
  std::optional<int64_t> xMin_, xMax_, yMin_, yMax_;  // end stops
  uint64_t gezeichnet_ = UINT64_MAX;                   // the path's stand last drawn
};
