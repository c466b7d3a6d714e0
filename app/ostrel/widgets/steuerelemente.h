#pragma once
// Placing the window's controls: each gets its object name, its parent and
// its place in the parent's pixels, nothing is laid out. A label takes the
// size of its text from its left, top corner on.

#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TGruppe;
class TRadioGruppe;
class TSchaltknopf;
class TTafel;

struct TPlatz {
  int links, oben, breite, hoehe;
};

TTafel* tafelAnlegen(QWidget* parent, const char* name, TPlatz platz);
TGruppe* gruppeAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& caption);
TRadioGruppe* radioGruppeAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& caption,
                                 const QStringList& items, int columns, int itemIndex);
QLabel* beschriftungAnlegen(QWidget* parent, const char* name, int links, int oben, const QString& text);
QLineEdit* eingabeAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& text);
QPushButton* knopfAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& caption);
QCheckBox* ankreuzfeldAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& caption);
TSchaltknopf* schaltknopfAnlegen(QWidget* parent, const char* name, TPlatz platz, const QString& caption,
                                 int groupIndex, bool allowAllUp);
