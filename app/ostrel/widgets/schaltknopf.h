#pragma once
// A "speed button": a button that never takes the keyboard focus and, with
// a group index above 0, stays down once clicked.
//
//   GroupIndex 0    an ordinary push button; Down() is always false.
//   GroupIndex n    buttons of one parent with the same n form a group of
//                   which at most one is down: a click puts the button down
//                   and its group mates up.
//   AllowAllUp      a click on a button that is down puts it up again, so
//                   that the whole group may be up. A button that is alone in
//                   its group and allows all up is a plain toggle.
//   SetDown         changes the state quietly, without OnClick.
//   OnClick         runs after every click, once the state has changed.

#include <QToolButton>
#include <functional>

class TSchaltknopf : public QToolButton {
  Q_OBJECT

 public:
  TSchaltknopf(int groupIndex, bool allowAllUp, QWidget* parent);

  int GroupIndex() const { return groupIndex_; }
  bool Down() const { return isChecked(); }
  void SetDown(bool down);

  std::function<void()> OnClick;

 protected:
  void nextCheckState() override;

 private:
  void gruppeHochstellen();

  int groupIndex_;
  bool allowAllUp_;
};
