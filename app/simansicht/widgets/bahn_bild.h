#pragma once
// The path the simulated machine has travelled, seen from above: X across,
// Y up, in steps at one scale on both axes, Z as the colour of the line
// (a bar below it gives the lowest and highest Z seen). The picture takes
// in the whole path and, when the record knows them, the X and Y end stops.
// Travel and path are taken as they come: the record is not trusted, and
// a position or end stop beyond any machine's is left out.
// A cross marks where the machine stands. "Bahn löschen" in its context
// menu (and the view's button) starts the path afresh.
//
// The lines are kept in a picture of their own: while the scale, the Z
// range and the older points stay as they are, a refresh draws only the
// newest lines onto it, so a long path costs a refresh no more than a short
// one.

#include <QImage>
#include <array>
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
  // The values are micrometres (the machine view's mm): the texts say mm.
  void setMikrometer(bool ja);

  const TGefahreneBahn& bahn() const { return bahn_; }
  // Lower in the view's compact layout.
  void setSchmal(bool ja) {
    schmal_ = ja;
    updateGeometry();
  }
  QSize sizeHint() const override { return {260, 240}; }
  QSize minimumSizeHint() const override { return {180, schmal_ ? 140 : 180}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  // Where the path goes on the widget.
  struct Abbildung {
    QRectF feld;
    double mass = 0, mitteX = 0, mitteY = 0;  // pixels per step; the middle in steps
    int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;   // the extent taken in
    int64_t zMin = 0, zMax = 0;
    bool operator==(const Abbildung&) const = default;
    QPointF punkt(double x, double y) const;
  };
  Abbildung abbildung() const;
  void rahmenAnpassen();
  bool schmal_ = false;
  void linienMalen(QPainter& p, const Abbildung& a, size_t ab) const;

  QString zahl(int64_t wert) const;
  // The extent of the path in X and in Y; on two lines where one is too
  // narrow for both.
  std::array<QString, 2> umfang() const;
  bool umfangZweizeilig() const;

  TGefahreneBahn bahn_;
  bool mikrometer_ = false;
  std::optional<int64_t> xMin_, xMax_, yMin_, yMax_;  // end stops
  std::optional<std::array<int64_t, 4>> rahmen_;       // the extent shown: x0, x1, y0, y1
  uint64_t gezeichnet_ = UINT64_MAX;                   // the path's stand last drawn
  // The lines as drawn so far, and what they were drawn for.
  QImage linien_;
  Abbildung linienAbbildung_;
  uint64_t linienUmbau_ = UINT64_MAX;
  size_t linienPunkte_ = 0;  // points whose lines are in the picture
};
