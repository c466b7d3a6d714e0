#include "radio_gruppe.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>
#include <algorithm>

namespace {

// An item answers a click anywhere in its row, not only on its circle and
// text, like the items of the classic radio group.
class TRadioItem final : public QRadioButton {
 public:
  TRadioItem(const QString& text, QWidget* parent) : QRadioButton(text, parent) {}

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

TRadioGruppe::TRadioGruppe(const QString& caption, const QStringList& items, int columns,
                           QWidget* parent)
    : TGruppe(caption, parent), items_(items), columns_(std::max(1, columns)),
      gruppe_(new QButtonGroup(this)) {
  for (int i = 0; i < items_.size(); ++i) {
    auto* knopf = new TRadioItem(items_.at(i), this);
    gruppe_->addButton(knopf, i);
    knoepfe_.push_back(knopf);
  }
  connect(gruppe_, &QButtonGroup::idClicked, this, [this](int) {
    tabStoppSetzen();
    if (OnClick) OnClick();
  });
  tabStoppSetzen();
  anordnen();
}

int TRadioGruppe::ItemIndex() const { return gruppe_->checkedId(); }

void TRadioGruppe::SetItemIndex(int index) {
  const int letzter = static_cast<int>(knoepfe_.size()) - 1;
  index = std::clamp(index, -1, std::max(-1, letzter));
  if (index >= 0) {
    Item(index)->setChecked(true);
  } else if (QAbstractButton* gewaehlt = gruppe_->checkedButton()) {
    // An exclusive group never lets its last button go.
    gruppe_->setExclusive(false);
    gewaehlt->setChecked(false);
    gruppe_->setExclusive(true);
  }
  tabStoppSetzen();
}

void TRadioGruppe::resizeEvent(QResizeEvent* ereignis) {
  TGruppe::resizeEvent(ereignis);
  anordnen();
}

void TRadioGruppe::changeEvent(QEvent* ereignis) {
  TGruppe::changeEvent(ereignis);
  if (ereignis->type() == QEvent::FontChange) anordnen();
}

void TRadioGruppe::anordnen() {
  const int anzahl = static_cast<int>(knoepfe_.size());
  if (anzahl == 0) return;
  const int zeilen = (anzahl + columns_ - 1) / columns_;
  const int schrift = fontMetrics().height();
  const int frei = height() - schrift - 5;
  const int hoehe = frei / zeilen;
  const int oben = schrift + 1 + (frei % zeilen) / 2;
  const int breite = (width() - 10) / columns_;
  for (int i = 0; i < anzahl; ++i) {
    const int spalte = i / zeilen;
    const int zeile = i % zeilen;
    knoepfe_[static_cast<size_t>(i)]->setGeometry(8 + spalte * breite, oben + zeile * hoehe, breite, hoehe);
  }
}

// Tab enters the group at its selected item (the first when none is); the
// arrow keys move between the items.
void TRadioGruppe::tabStoppSetzen() {
  const int gewaehlt = std::max(0, ItemIndex());
  for (size_t i = 0; i < knoepfe_.size(); ++i)
    knoepfe_[i]->setFocusPolicy(static_cast<int>(i) == gewaehlt ? Qt::StrongFocus : Qt::ClickFocus);
}
