#pragma once
// A group box in the classic look: an etched frame whose top line runs
// through the middle of the caption, the caption at 8 px from the left edge,
// in the normal weight of the window font. Qt's own styles put the caption
// above the frame (Fusion also in bold), which would crowd the items the
// window places at fixed positions inside the box.
//
// The children are placed by absolute geometry; the box lays nothing out.

#include <QGroupBox>

class TGruppe : public QGroupBox {
  Q_OBJECT

 public:
  TGruppe(const QString& caption, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* ereignis) override;
};
