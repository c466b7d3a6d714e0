#pragma once
// A round lamp: lit or dark, in one colour.

#include <QColor>
#include <QWidget>

class TLeuchte : public QWidget {
 public:
  explicit TLeuchte(QColor farbe = QColor(0xE0, 0x30, 0x30), QWidget* parent = nullptr);
  void setAn(bool an);
  bool an() const { return an_; }
  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor farbe_;
  bool an_ = false;
};
