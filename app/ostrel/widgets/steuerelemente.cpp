/*
 * Creates the window's controls, one function per kind, and returns each ready for use with its
 * concrete type. Most pass a new widget through one template that sets name and geometry; labels
 * are handled apart because their size comes from their text. The parent given at construction
 * owns the control, so callers keep plain pointers and delete nothing.
 */
#include "steuerelemente.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gruppe.h"
#include "radio_gruppe.h"
#include "schaltknopf.h"
#include "tafel.h"

namespace {

// Returns the pointer it was given, still as T*, so that creation and placing fit in one
// expression.
template <class T>
T* platzieren(T* w, const char* name, TPlatz p) {
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(p.links, p.oben, p.breite, p.hoehe);
  return w;
}

}  // namespace

TTafel* tafelAnlegen(QWidget* parent, const char* name, TPlatz platz) {
  return platzieren(new TTafel(parent), name, platz);
}

TGruppe* gruppeAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& caption) {
  return platzieren(new TGruppe(caption, parent), name, platz);
}

TRadioGruppe* radioGruppeAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& caption,
                                 const QStringList& items, int columns, int itemIndex) {
  auto* g = platzieren(new TRadioGruppe(caption, items, columns, parent), name, platz);
  // Runs no OnClick, so the starting choice triggers no action; -1 leaves every item unselected.
  g->SetItemIndex(itemIndex);
  return g;
}

QLabel* beschriftungAnlegen(QWidget* parent, const char* name, int links, int oben, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->move(links, oben);
  // Sizes the label once, for this text and the font in force now; a longer text set later needs
  // another adjustSize or it is cut off.
  l->adjustSize();
  return l;
}

QLineEdit* eingabeAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& text) {
  return platzieren(new QLineEdit(text, parent), name, platz);
}

QPushButton* knopfAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& caption) {
  auto* k = platzieren(new QPushButton(caption, parent), name, platz);
  // Enter clicks the button that has the focus, as Space does. Outside a
  // dialog this makes no button the default one.
  k->setAutoDefault(true);
  return k;
}

QCheckBox* ankreuzfeldAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& caption) {
  return platzieren(new QCheckBox(caption, parent), name, platz);
}

TSchaltknopf* schaltknopfAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& caption,
                                 int groupIndex, bool allowAllUp) {
  auto* k = platzieren(new TSchaltknopf(groupIndex, allowAllUp, parent), name, platz);
  k->setText(caption);
  return k;
}
