#pragma once
// A radio group: a captioned group box holding one radio button per item,
// arranged in columns, at most one of them selected.
//
//   ItemIndex   the selected item, -1 when none is. Setting it selects
//               quietly; only the operator's choice runs OnClick.
//   OnClick     runs after the operator chose an item with the mouse or the
//               keyboard, the item already selected included (a click on
//               " Adr.: " applies a newly typed address).
//
// The items fill the box column by column, each column as high as the box
// below the caption allows, the way the classic radio group spaces them:
// item height = (box height - caption height - 5) / rows, the first row
// starting just below the caption, 8 px in from the left, the width shared
// evenly by the columns.

#include <QStringList>
#include <functional>
#include <vector>

#include "gruppe.h"

class QButtonGroup;
class QRadioButton;

class TRadioGruppe : public TGruppe {
  Q_OBJECT

 public:
  TRadioGruppe(const QString& caption, const QStringList& items, int columns, QWidget* parent);

  int ItemIndex() const;
  // Values below -1 mean -1, values past the last item the last item.
  void SetItemIndex(int index);

  const QStringList& Items() const { return items_; }
  // The radio button of one item.
  QRadioButton* Item(int index) const { return knoepfe_.at(static_cast<size_t>(index)); }

  std::function<void()> OnClick;

 protected:
  void resizeEvent(QResizeEvent* ereignis) override;
  void changeEvent(QEvent* ereignis) override;

 private:
  void anordnen();
  void tabStoppSetzen();

  QStringList items_;
  int columns_;
  QButtonGroup* gruppe_;
  std::vector<QRadioButton*> knoepfe_;
};
