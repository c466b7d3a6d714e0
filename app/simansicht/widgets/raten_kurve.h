#pragma once
// The step rate of X, Y and Z over the current or last move, one line each,
// with time in seconds across and steps per second up.

#include <QWidget>
#include <array>

#include "ansicht_verlauf.h"

class TRatenKurve : public QWidget {
 public:
  TRatenKurve(std::array<QColor, 3> farben, QWidget* parent = nullptr);
  // The verlauf must outlive this widget; nullptr shows an empty plot.
  void setVerlauf(const TFahrtVerlauf* v) {
    verlauf_ = v;
    update();
  }
  // Narrow enough to share a row with the path under the view's width;
  // narrower still in the view's compact layout.
  void setSchmal(bool ja) {
    schmal_ = ja;
    updateGeometry();
  }
  QSize sizeHint() const override { return {schmal_ ? 260 : 320, 240}; }
  QSize minimumSizeHint() const override { return {schmal_ ? 260 : 320, schmal_ ? 140 : 160}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::array<QColor, 3> farben_;
  const TFahrtVerlauf* verlauf_ = nullptr;
  bool schmal_ = false;
};

// A round step for an axis from 0 to hoechst with about n ticks: 1, 2 or 5
// times a power of ten.
double rundeTeilung(double hoechst, int n);
