#pragma once
// A panel: a plain area with a raised one-pixel bevel (light on the top and
// left edges, dark on the bottom and right), the look of the window's three
// control panels. Children are placed by absolute geometry.

#include <QWidget>

class TTafel : public QWidget {
  Q_OBJECT

 public:
  explicit TTafel(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* ereignis) override;
};
