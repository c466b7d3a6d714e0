/*
 * Gives a tool button its group behaviour without a group object: mates are found by searching the
 * parent's children at each change, so nothing needs registering or removing.
 */
#include "schaltknopf.h"

TSchaltknopf::TSchaltknopf(int groupIndex, bool allowAllUp, QWidget* parent)
    : QToolButton(parent), groupIndex_(groupIndex), allowAllUp_(allowAllUp) {
  setFocusPolicy(Qt::NoFocus);
  setCheckable(groupIndex_ > 0);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(this, &QToolButton::clicked, this, [this] {
    if (OnClick) OnClick();
  });
}

void TSchaltknopf::SetDown(bool down) {
  if (groupIndex_ <= 0) return;
  if (down) gruppeHochstellen();
  setChecked(down);
}

// Runs on a click, before clicked is emitted.
void TSchaltknopf::nextCheckState() {
  // An index of 0 left the button uncheckable, so there is no state to change.
  if (groupIndex_ <= 0) return;
  if (!Down()) {
    gruppeHochstellen();
    setChecked(true);
  } else if (allowAllUp_) {
    setChecked(false);
  }
}

// The search stops at direct children, so equal indices under different parents don't affect each
// other.
void TSchaltknopf::gruppeHochstellen() {
  if (parentWidget() == nullptr) return;
  for (TSchaltknopf* k : parentWidget()->findChildren<TSchaltknopf*>(Qt::FindDirectChildrenOnly))
    if (k != this && k->groupIndex_ == groupIndex_) k->setChecked(false);
}
