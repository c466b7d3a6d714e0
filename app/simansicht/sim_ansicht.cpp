/*
 * Builds the machine view's window and keeps it current from one timer. On a tick auffrischen()
 * asks the job for its status over the control socket when that is due, then copies the simulated
 * card's state and step samples from its record into zustand_ and verlauf_, from which the labels,
 * lamps and plots are set. Control goes the other way on two paths: the job's buttons send a
 * request and read the status again, while the hand-pressed inputs are written into the record.
 * The widgets are built once; anordnen() moves them between the normal and the compact layout, so
 * the constructor must run it after all the building methods and before parts are hidden.
 */
#include "sim_ansicht.h"

#include "ansicht_platz.h"
#include "ansicht_pruefung.h"

#include <sys/types.h>

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "hex.h"
#include "lpt_pins.h"
#include "steuer_dienst.h"
#include "uhr.h"

namespace {

using sim::TAchse;
using sim::THandeingabe;

const std::array<QColor, 3> kAchsFarben{QColor(0xD0, 0x40, 0x20), QColor(0x20, 0x90, 0x30),
                                        QColor(0x20, 0x50, 0xD0)};
const QColor kHigh(0xF0, 0xC0, 0x20);

const char* pegelText(bool hoch) { return hoch ? "high" : "low"; }

// Electrical level of an input pin in the status register.
bool statusPin(uint8_t status, int pin) {
  // A pin that is no input has no line and reads low.
  const TlptLeitung* l = lptEingang(pin);
  return l != nullptr && l->pegel(status);
}

// The pin an axis's switch drives.
int schalterPin(const sim::TSimAbbild& a, TAchse achse) {
  // With the shared wiring all three switches are on pin 11; any other value of the byte counts as
  // one pin per axis, X on 10, Y on 11 and Z on 12.
  if (a.verdrahtung.load() == static_cast<uint8_t>(sim::TVerdrahtung::Gemeinsam)) return 11;
  return achse == TAchse::X ? 10 : achse == TAchse::Y ? 11 : 12;
}

// The kernel ends the name with a newline, hence the trim. A process that has already gone has no
// such file and gives "?".
QString programmVon(pid_t pid) {
  QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLocal8Bit(f.readAll()).trimmed();
}

QString qText(const std::string& s) { return QString::fromStdString(s); }

// A state of the control socket in the view's words.
QString zustandText(const TMaschinenStand& s) {
  // A hold outranks the job's state: a job that is "running" but "held" reads "gehalten", and none
  // of the additions below are made.
  if (s.halt == "held") return QStringLiteral("gehalten");
  if (s.halt == "decelerating") return QStringLiteral("bremst zum Halt");
  static const std::array<std::pair<const char*, const char*>, 7> kNamen{{{"running", "läuft"},
                                                                          {"pause", "Pause"},
                                                                          {"waiting_e1", "wartet auf E1"},
                                                                          {"finished", "fertig"},
                                                                          {"stopped", "angehalten"},
                                                                          {"aborted", "abgebrochen"},
                                                                          {"error", "Fehler"}}};
  // Stays "?" for a state that is not in the table, also for the empty one of an answer whose
  // state was no text.
  QString t = QStringLiteral("?");
  for (const auto& [name, text] : kNamen)
    if (s.zustand == name) t = QString::fromUtf8(text);
  if (!s.aktiv) t += QStringLiteral(" (kein Programm aktiv)");
  // Only between the request and its effect: once the job reports "decelerating" the text was
  // already chosen above. A running job then reads "läuft, Halt verlangt".
  if (s.haltGewuenscht && s.halt == "none" && s.aktiv) t += QStringLiteral(", Halt verlangt");
  if (s.stoppGewuenscht && s.aktiv) t += QStringLiteral(", Stopp verlangt");
  return t;
}

// Clamped before rounding, since llround of a value beyond 64 bits has no defined result; the
// limit of 1e9 mm gives 1e12, which fits. 12.3456 mm becomes 12346.
int64_t mikrometer(double mm) { return std::llround(std::clamp(mm, -1e9, 1e9) * 1000); }

// Made without a parent: the layout that takes the label gives it one.
QLabel* fett(const QString& text) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

// Either argument may be empty: no quelle on a real port, no maschine in step mode. The order
// matters. All groups are built first, since anordnen() reaches into each of them, then the parts
// that need a record are hidden, and only then does the timer start.
TSimAnsicht::TSimAnsicht(std::unique_ptr<TAnsichtQuelle> quelle, std::optional<TMaschinenAnbindung> maschine,
                         QWidget* parent)
    : QWidget(parent), quelle_(std::move(quelle)), maschine_(std::move(maschine)) {
  setWindowTitle(maschine_ ? QStringLiteral("Ostrel – Maschine") : QStringLiteral("Ostrel – Simulierte Maschine"));
  auto* haupt = new QVBoxLayout(this);
  if (maschine_) haupt->addWidget(maschineBauen());
  lage_ = new QLabel;
  lage_->setWordWrap(true);
  haupt->addWidget(lage_);
  achsGruppe_ = static_cast<QGroupBox*>(achsenBauen());
  haupt->addWidget(achsGruppe_);
  auto* mitte = new QHBoxLayout;
  mitte->addWidget(eingaengeBauen());
  mitte->addWidget(ausgaengeBauen());
  haupt->addLayout(mitte);
  haupt->addWidget(datenBauen());
  kurvenGruppe_ = new QGroupBox(QStringLiteral("Schrittrate der laufenden oder letzten Fahrt"));
  auto* kl = new QVBoxLayout(kurvenGruppe_);
  kurve_ = new TRatenKurve(kAchsFarben);
  kurve_->setObjectName(QStringLiteral("Raten"));
  // The plot holds a pointer to the member and gets no copy. neueMaschine() assigns a new value to
  // verlauf_ in place, so the pointer stays good.
  kurve_->setVerlauf(&verlauf_);
  kl->addWidget(kurve_);
  auto* bahnGruppe = new QGroupBox;
  bahnGruppe_ = bahnGruppe;
  auto* bl = new QVBoxLayout(bahnGruppe);
  bahn_ = new TBahnBild;
  bahn_->setObjectName(QStringLiteral("Bahn"));
  bl->addWidget(bahn_, 1);
  auto* loeschen = new QPushButton(QStringLiteral("Bahn löschen"));
  loeschen->setObjectName(QStringLiteral("BahnLoeschen"));
  connect(loeschen, &QPushButton::clicked, this, [this] { bahn_->leeren(); });
  bl->addWidget(loeschen, 0, Qt::AlignRight);
  auto* unten = new QHBoxLayout;
  unten->addWidget(kurvenGruppe_, 1);
  unten->addWidget(bahnGruppe, 1);
  haupt->addLayout(unten, 1);
  // Every part in its place (and with its parent) before any is hidden.
  anordnen();
  if (maschine_) {
    // The path in micrometres, inside the profile's travel.
    const auto& a = maschine_->profil.achsen;
    bahn_->setMikrometer(true);
    // The drawing area is the X and Y travel of the profile: -10 to 300 mm become -10000 to
    // 300000, the same unit in which maschineZeigen() hands over positions.
    bahn_->neu(mikrometer(a[0].wegMinMm), mikrometer(a[0].wegMaxMm), mikrometer(a[1].wegMinMm),
               mikrometer(a[1].wegMaxMm));
    // A real port has no record: no levels, no steps, nothing to press.
    if (!quelle_) lage_->hide();
    // Hidden until auffrischen() finds a record and shows them again.
    simTeileZeigen(false);
  }

  // Nothing can be pressed until auffrischen() has seen a running writer.
  bedienbar(false);
  takt_.setTimerType(Qt::PreciseTimer);
  connect(&takt_, &QTimer::timeout, this, [this] { auffrischen(); });
  takt_.start(kAuffrischMs);
  // Once now and not only after the first interval, so that the window is measured and shown with
  // real contents.
  auffrischen();
}

// Lets go of the inputs this view holds. The record belongs to the simulated machine and may
// outlive the view, and a switch left pressed there would stay pressed with nobody to release it.
// Inputs not held here are left alone, as a second view may be holding them.
TSimAnsicht::~TSimAnsicht() {
  if (sim::TSimAbbild* a = quelle_ ? quelle_->abbild() : nullptr)
    for (size_t i = 0; i < sim::kHandeingaben; ++i)
      if (hand_[i].gedrueckt()) sim::simHandSetzen(*a, static_cast<THandeingabe>(i), false);
}

// Two lines per axis, to keep the view narrow enough to stand beside the
// operator window: position, travel and rate; then the switch.
QWidget* TSimAnsicht::achsenBauen() {
  auto* g = new QGroupBox(QStringLiteral("Achsen"));
  auto* l = new QGridLayout(g);
  l->setVerticalSpacing(2);
  int spalte = 1;
  for (const char* kopf : {"Position", "Verfahrweg", "Schrittrate"})
    l->addWidget(fett(QString::fromUtf8(kopf)), 0, spalte++);
  QFont zahl(QStringLiteral("monospace"));
  zahl.setStyleHint(QFont::Monospace);
  zahl.setPointSizeF(font().pointSizeF() * 1.3);
  zahl.setBold(true);
  // Three grid rows per axis under the headings: X has rows 1 to 3, Y 4 to 6 and Z 7 to 9. The
  // third is empty in the normal layout and takes up no height.
  for (TAchse a : sim::alleAchsen) {
    const size_t i = sim::index(a);
    // A third line in the compact layout: the steps lost.
    const int z = 1 + 3 * static_cast<int>(i);
    AchsZeile& r = achsen_[i];
    auto* name = fett(QString(QChar(u"XYZ"[i])));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(kAchsFarben[i].name()));
    l->addWidget(name, z, 0);
    const QString achse(QChar(u"XYZ"[i]));
    r.position = new QLabel;
    r.position->setObjectName(QStringLiteral("Position") + achse);
    r.position->setFont(zahl);
    r.position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for seven digits and a sign, so that the columns beside it do not shift while the
    // number grows.
    r.position->setMinimumWidth(QFontMetrics(zahl).horizontalAdvance(QStringLiteral("-0000000")));
    l->addWidget(r.position, z, 1);
    r.balken = new TWegBalken(kAchsFarben[i]);
    l->addWidget(r.balken, z, 2);
    r.rate = new QLabel;
    r.rate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r.rate->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("00000 Schritte/s")));
    l->addWidget(r.rate, z, 3);

    auto* schalter = new QHBoxLayout;
    // Kept because anordnen() takes the label for lost steps out of this row and puts it back.
    r.schalterZeile = schalter;
    r.schalter = new TLeuchte(QColor(0xE0, 0x30, 0x30));
    schalter->addWidget(r.schalter);
    r.schalterText = new QLabel;
    r.schalterText->setObjectName(QStringLiteral("Schalter") + achse);
    r.schalterText->setMinimumWidth(
        QFontMetrics(font()).horizontalAdvance(QStringLiteral("Schalter gedrückt (bei ≤ -0000)")));
    schalter->addWidget(r.schalterText);
    r.pin = new QLabel;
    // As wide as it will be once the record is read: the view does not grow then.
    r.pin->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("Pin 10: high")));
    r.pin->setObjectName(QStringLiteral("Pin") + achse);
    schalter->addWidget(r.pin);
    r.verloren = new QLabel;
    r.verloren->setObjectName(QStringLiteral("Verloren") + achse);
    r.verloren->setStyleSheet(QStringLiteral("color: #C02020;"));
    // Fourth in the row after lamp, switch text and pin, which is the index 3 that anordnen() uses
    // to put it back.
    schalter->addWidget(r.verloren);
    schalter->addStretch(1);
    auto* knopf = new QPushButton(QStringLiteral("Drücken"));
    auto* halten = new QCheckBox(QStringLiteral("Halten"));
    schalter->addWidget(knopf);
    schalter->addWidget(halten);
    l->addLayout(schalter, z + 1, 1, 1, 3);
    // The cast relies on the first three hand inputs being X, Y and Z in the order of the axis
    // index.
    handVerbinden(static_cast<THandeingabe>(i), knopf, halten);
  }
  l->setColumnStretch(2, 1);
  achsGitter_ = l;
  if (maschine_) {
    // The motor steps of the simulated card say nothing about the mm of
    // the machine: the card starts afresh with every program.
    g->setTitle(QStringLiteral("Simulierte Karte"));
    // Only hidden: zeigen() goes on setting both, so they must exist in this mode too.
    for (AchsZeile& r : achsen_) {
      r.position->hide();
      r.balken->hide();
    }
    // The headings "Position" and "Verfahrweg" go with their columns; "Schrittrate" in column 3
    // stays.
    for (int s = 1; s <= 2; ++s)
      if (QLayoutItem* kopf = l->itemAtPosition(0, s)) kopf->widget()->hide();
    // The spare width went to the travel bar, which is now hidden, so the rate column takes it.
    l->setColumnStretch(2, 0);
    l->setColumnStretch(3, 1);
  }
  return g;
}

// The job: state, line, feed, overrides, position in mm, and the buttons.
QWidget* TSimAnsicht::maschineBauen() {
  auto* g = new QGroupBox(QStringLiteral("Maschine"));
  auto* l = new QGridLayout(g);
  l->setVerticalSpacing(2);
  // A label that reads "-" until a status fills it; the name is how it can be found from outside.
  auto neu = [](const char* name) {
    auto* t = new QLabel(QStringLiteral("-"));
    t->setObjectName(QLatin1String(name));
    return t;
  };
  m_.lage = neu("MaschineLage");
  m_.lage->setWordWrap(true);
  l->addWidget(m_.lage, 0, 0, 1, 6);
  // Position on the left, the job's figures beside it.
  // (anordnen() places them.)
  m_.gitter = l;
  size_t n = 0;
  // The order here is the index into koepfe; the list werte in anordnen() must have the same one,
  // or headings and values no longer match.
  for (auto [kopf, ziel] : {std::pair{"Zustand", &m_.zustand}, std::pair{"Zeile", &m_.zeile},
                            std::pair{"Vorschub", &m_.vorschub}, std::pair{"Overrides", &m_.overrides}}) {
    m_.koepfe[n++] = fett(QString::fromUtf8(kopf));
    *ziel = neu(kopf);
  }
  // An empty column as a gap between the positions and the figures to their right.
  l->setColumnMinimumWidth(3, 16);
  int z = 1;
  QFont zahl(QStringLiteral("monospace"));
  zahl.setStyleHint(QFont::Monospace);
  zahl.setPointSizeF(font().pointSizeF() * 1.3);
  zahl.setBold(true);
  l->addWidget(fett(QStringLiteral("Werkstück mm")), z, 1, Qt::AlignRight);
  l->addWidget(fett(QStringLiteral("Maschine mm")), z++, 2, Qt::AlignRight);
  for (size_t i = 0; i < 3; ++i) {
    const QString achse(QChar(u"XYZ"[i]));
    auto* name = fett(achse);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(kAchsFarben[i].name()));
    l->addWidget(name, z, 0);
    for (auto [ziel, spalte, kennung] : {std::tuple{&m_.werk[i], 1, "Werk"}, std::tuple{&m_.maschine[i], 2, "Maschine"}}) {
      *ziel = new QLabel(QStringLiteral("-"));
      (*ziel)->setObjectName(QLatin1String(kennung) + achse);
      (*ziel)->setFont(zahl);
      (*ziel)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      (*ziel)->setMinimumWidth(QFontMetrics(zahl).horizontalAdvance(QStringLiteral("-00000.000")));
      l->addWidget(*ziel, z, spalte);
    }
    ++z;
  }
  // Every button made here lands in knoepfe and is enabled and disabled with the others by
  // maschineZeigen(). The order of the calls counts: anordnen() takes the first three to be hold,
  // resume and stop. A null anfrage connects nothing, for buttons whose request depends on the
  // last status; any other is copied into the handler.
  auto knopf = [this](const char* name, const QString& text, nlohmann::json anfrage) {
    auto* k = new QPushButton(text);
    k->setObjectName(QLatin1String(name));
    if (!anfrage.is_null()) connect(k, &QPushButton::clicked, this, [this, anfrage] { senden(anfrage); });
    m_.knoepfe.push_back(k);
    return k;
  };
  // Rows 5 to 8 are the figures' in the compact layout.
  z = 9;
  auto* fahrt = new QHBoxLayout;
  m_.fahrtZeile = fahrt;
  fahrt->addWidget(knopf("Halt", QStringLiteral("Halt"), {{"cmd", "hold"}}));
  fahrt->addWidget(knopf("Weiter", QStringLiteral("Weiter"), {{"cmd", "resume"}}));
  fahrt->addWidget(knopf("Stopp", QStringLiteral("Stopp"), {{"cmd", "stop"}}));
  fahrt->addStretch(1);
  l->addLayout(fahrt, z++, 0, 1, 6);
  // Feed in steps of ten from what the job said last, as its keys do; the
  // rapid overrides beside them, or under them (anordnen()).
  m_.overrideGitter = new QGridLayout;
  m_.vorschubTeile[0] = new QLabel(QStringLiteral("Vorschub"));
  m_.vorschubMinus = knopf("VorschubMinus", QStringLiteral("−10 %"), nullptr);
  // Down to the next lower multiple of ten: adding 9 rounds up first, so 95 gives (104 / 10 - 1) *
  // 10 = 90 and 100 gives 90 too. At 10 the result would be 0 and the lower bound keeps 10.
  // Without a known percentage nothing is sent.
  connect(m_.vorschubMinus, &QPushButton::clicked, this, [this] {
    if (stand_ && stand_->vorschubProzent)
      senden({{"cmd", "override"}, {"kind", "feed"}, {"percent", std::max(10, ((*stand_->vorschubProzent + 9) / 10 - 1) * 10)}});
  });
  m_.vorschubTeile[1] = m_.vorschubMinus;
  m_.vorschubTeile[2] = knopf("Vorschub100", QStringLiteral("100 %"), {{"cmd", "override"}, {"kind", "feed"}, {"percent", 100}});
  m_.vorschubPlus = knopf("VorschubPlus", QStringLiteral("+10 %"), nullptr);
  // Up to the next higher multiple of ten: 95 gives (9 + 1) * 10 = 100 and 100 gives 110. At 200
  // the upper bound holds it there.
  connect(m_.vorschubPlus, &QPushButton::clicked, this, [this] {
    if (stand_ && stand_->vorschubProzent)
      senden({{"cmd", "override"}, {"kind", "feed"}, {"percent", std::min(200, (*stand_->vorschubProzent / 10 + 1) * 10)}});
  });
  m_.vorschubTeile[3] = m_.vorschubPlus;
  m_.eilgangTeile[0] = new QLabel(QStringLiteral("Eilgang"));
  size_t e = 1;
  for (int p : {25, 50, 100}) {
    const std::string name = "Eilgang" + std::to_string(p);
    m_.eilgangTeile[e++] = knopf(name.c_str(), QStringLiteral("%1 %").arg(p),
                                 {{"cmd", "override"}, {"kind", "rapid"}, {"percent", p}});
  }
  // Column 4 is the gap between the feed's four parts in 0 to 3 and the rapid's in 5 to 8; column
  // 9 takes the spare width and keeps the buttons at the left.
  m_.overrideGitter->setColumnMinimumWidth(4, 6);
  m_.overrideGitter->setColumnStretch(9, 1);
  l->addLayout(m_.overrideGitter, z++, 0, 1, 6);
  m_.antwort = neu("Antwort");
  // neu() put a "-" there, but this line shows errors and has to start empty.
  m_.antwort->setText(QString());
  m_.antwort->setStyleSheet(QStringLiteral("color: #C02020;"));
  l->addWidget(m_.antwort, z++, 0, 1, 6);
  l->setColumnStretch(5, 1);
  // Fills the labels and disables the buttons before any status was read. bahn_ is not built at
  // this point; maschineZeigen() touches it only once verbunden_ is set, which statusLesen() does
  // later.
  maschineZeigen();
  return g;
}

// Moves widgets only on a change, but works the layouts out anew in any case: groessen() calls it
// after showing or hiding parts, when the old sizes no longer hold.
void TSimAnsicht::setKompakt(bool ja) {
  if (kompakt_ != ja) {
    kompakt_ = ja;
    anordnen();
  }
  // What the view needs now, with what it shows now, before the event loop
  // comes to it: each part's layout anew, and its size as its parent's
  // layout keeps it.
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w->layout() != nullptr) w->layout()->invalidate();
    w->updateGeometry();
  }
  layout()->invalidate();
  layout()->activate();
}

// Measures a layout by really switching to it and back. It returns the preferred and the minimum
// size, and leaves the layout and the visible parts as they were.
std::pair<QSize, QSize> TSimAnsicht::groessen(bool kompakt) {
  const bool vorher = kompakt_, teile = simTeile_;
  // Measured with the simulated card's parts shown even if no record is there yet, so that the
  // place chosen still fits when they appear. Without a source they stay hidden for good and must
  // not count.
  if (maschine_ && quelle_) simTeileZeigen(true);
  setKompakt(kompakt);
  const std::pair<QSize, QSize> g{sizeHint(), minimumSizeHint()};
  // Visibility goes back first, because setKompakt() then computes the layouts from what is
  // visible.
  simTeileZeigen(teile);
  setKompakt(vorher);
  return g;
}

// Puts each movable widget where kompakt_ wants it. It takes a widget out before placing it, so it
// can run any number of times, and also the first time from the constructor, when the inputs, the
// data cells and the job's figures have no place yet.
void TSimAnsicht::anordnen() {
  // A widget goes from one place in its grid to another by being taken out
  // and put in again.
  auto setzen = [](QGridLayout* l, QWidget* w, int zeile, int spalte, int zeilen = 1, int spalten = 1) {
    l->removeWidget(w);
    l->addWidget(w, zeile, spalte, zeilen, spalten);
  };
  const bool k = kompakt_;
  // The steps lost: beside the switch, or on a line of their own under it,
  // held open so that the view does not grow when they come.
  for (size_t i = 0; i < achsen_.size(); ++i) {
    AchsZeile& r = achsen_[i];
    // Taken out of both the row and the grid, since either may hold it depending on the layout
    // before.
    r.schalterZeile->removeWidget(r.verloren);
    achsGitter_->removeWidget(r.verloren);
    // With a profile the axis's first line has room: its position and travel
    // are not shown.
    if (k && maschine_)
      achsGitter_->addWidget(r.verloren, 1 + 3 * static_cast<int>(i), 1, 1, 2);
    else if (k)
      achsGitter_->addWidget(r.verloren, 3 + 3 * static_cast<int>(i), 1, 1, 3);
    else
      r.schalterZeile->insertWidget(3, r.verloren);
    r.verloren->setMinimumHeight(k && !maschine_ ? QFontMetrics(r.verloren->font()).height() : 0);
  }
  // Each input's buttons beside its level, or under its name.
  for (size_t i = 0; i < eingaenge_.size(); ++i) {
    const EingangsZeile& r = eingaenge_[i];
    const Hand& h = hand_[static_cast<size_t>(i == 0 ? THandeingabe::E1 : THandeingabe::Pin15)];
    // In the compact layout an input takes two rows: the second one has its name and level in row
    // 2 and its buttons in row 3. Otherwise it is all in row 1.
    const int z = static_cast<int>(i) * (k ? 2 : 1);
    setzen(eingangsGitter_, r.name, z, 0);
    setzen(eingangsGitter_, r.pegel, z, 1);
    setzen(eingangsGitter_, r.text, z, 2);
    setzen(eingangsGitter_, h.druecken, k ? z + 1 : z, k ? 0 : 3);
    setzen(eingangsGitter_, h.halten, k ? z + 1 : z, k ? 1 : 4, 1, k ? 2 : 1);
  }
  // -1 gives the spacing back to the widget style.
  eingangsGitter_->setVerticalSpacing(k ? 2 : -1);
  // The data lines in two rows of four, or three of three.
  for (size_t i = 0; i < datenZellen_.size(); ++i) {
    // D5 for example stands in row 1, column 1 with four columns, and in row 1, column 2 with
    // three.
    const int spalten = k ? 3 : 4;
    datenGitter_->removeItem(datenZellen_[i]);
    datenZellen_[i]->setParent(nullptr);  // taken in again only without one
    datenGitter_->addLayout(datenZellen_[i], static_cast<int>(i) / spalten, static_cast<int>(i) % spalten);
  }
  kurve_->setSchmal(k);
  bahn_->setSchmal(k);
  // The long titles in the tooltip, where the short ones stand.
  const QString kurvenTitel = QStringLiteral("Schrittrate der laufenden oder letzten Fahrt");
  const QString bahnTitel = maschine_ ? QStringLiteral("Gefahrene Bahn in mm (XY, Z als Farbe)")
                                      : QStringLiteral("Gefahrene Bahn in Schritten (XY, Z als Farbe)");
  kurvenGruppe_->setTitle(k ? QStringLiteral("Schrittrate der letzten Fahrt") : kurvenTitel);
  kurvenGruppe_->setToolTip(k ? kurvenTitel : QString());
  bahnGruppe_->setTitle(k ? (maschine_ ? QStringLiteral("Bahn in mm (Z: Farbe)") : QStringLiteral("Bahn in Schritten (Z: Farbe)"))
                          : bahnTitel);
  bahnGruppe_->setToolTip(k ? bahnTitel : QString());
  // What follows exists only when maschineBauen() ran; without a machine the pointers in m_ lead
  // nowhere.
  if (!maschine_) return;
  // The job's figures right of its position, or under it (line and feed
  // on one row); hold, resume and stop under the position, or beside it.
  const std::array<QLabel*, 4> werte{m_.zustand, m_.zeile, m_.vorschub, m_.overrides};
  if (k) {
    // Per figure: row, column of the heading, column of the value, columns the value spans. Line
    // and feed share row 6, the feed's heading in column 4 beside the line's value in column 2.
    const std::array<std::array<int, 4>, 4> platz{{{5, 0, 2, 4}, {6, 0, 2, 1}, {6, 4, 5, 1}, {7, 0, 2, 4}}};
    for (size_t i = 0; i < werte.size(); ++i) {
      const auto [z, kopf, wert, breite] = platz[i];
      // A heading at the left edge spans the axis name's and the first position column, so that
      // its text does not widen the narrow name column.
      setzen(m_.gitter, m_.koepfe[i], z, kopf, 1, kopf == 0 ? 2 : 1);
      setzen(m_.gitter, werte[i], z, wert, 1, breite);
    }
  } else {
    // Rows 1 to 4 beside the position, in the columns right of the gap.
    for (size_t i = 0; i < werte.size(); ++i) {
      setzen(m_.gitter, m_.koepfe[i], 1 + static_cast<int>(i), 4);
      setzen(m_.gitter, werte[i], 1 + static_cast<int>(i), 5);
    }
  }
  // The first three of knoepfe are hold, resume and stop, by the order in which maschineBauen()
  // made them. Inserting at 0, 1 and 2 keeps them left of the stretch at the end of the row.
  for (size_t i = 0; i < 3; ++i) {
    m_.fahrtZeile->removeWidget(m_.knoepfe[i]);
    m_.gitter->removeWidget(m_.knoepfe[i]);
    if (k)
      m_.gitter->addWidget(m_.knoepfe[i], 2 + static_cast<int>(i), 4);
    else
      m_.fahrtZeile->insertWidget(static_cast<int>(i), m_.knoepfe[i]);
  }
  // The rapid overrides right of the feed's, or under them.
  for (size_t i = 0; i < 4; ++i) {
    const int s = static_cast<int>(i);
    setzen(m_.overrideGitter, m_.vorschubTeile[i], 0, s);
    setzen(m_.overrideGitter, m_.eilgangTeile[i], k ? 1 : 0, k ? s : 5 + s);
  }
}

// Makes the parts of the two free inputs and stores them in eingaenge_ and hand_, but places none
// of them: until anordnen() runs they are in no layout.
QWidget* TSimAnsicht::eingaengeBauen() {
  auto* g = new QGroupBox(QStringLiteral("Eingänge"));
  auto* l = new QGridLayout(g);
  const std::array<std::pair<const char*, THandeingabe>, 2> zeilen{
      {{"E1 (Pin 13)", THandeingabe::E1}, {"Pin 15", THandeingabe::Pin15}}};
  for (int z = 0; z < 2; ++z) {
    // The index is also what anordnen() and zeigen() go by: 0 is E1 on pin 13, 1 is pin 15.
    EingangsZeile& r = eingaenge_[static_cast<size_t>(z)];
    const int pin = z == 0 ? 13 : 15;
    // Step mode names them as the card does; a profile by its wiring.
    auto* name = new QLabel(maschine_ ? QStringLiteral("%1 (Pin %2)").arg(qText(eingangsPinRolle(profil(), pin))).arg(pin)
                                      : QString::fromUtf8(zeilen[static_cast<size_t>(z)].first));
    name->setObjectName(QStringLiteral("EingangPin%1").arg(pin));
    r.name = name;
    r.pegel = new TLeuchte(kHigh);
    r.text = new QLabel;
    r.text->setObjectName(QStringLiteral("PegelPin%1").arg(pin));
    r.text->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("high")));
    auto* knopf = new QPushButton(QStringLiteral("Drücken"));
    knopf->setToolTip(QStringLiteral("Solange gedrückt, liegt der Eingang auf dem anderen Pegel."));
    auto* halten = new QCheckBox(QStringLiteral("Halten"));
    handVerbinden(zeilen[static_cast<size_t>(z)].second, knopf, halten);
  }
  // (anordnen() places them.)
  eingangsGitter_ = l;
  l->setColumnStretch(5, 1);
  return g;
}

// One row per entry of kLptAusgaenge, and the same index in ausgaenge_, by which zeigen() finds
// the row again.
QWidget* TSimAnsicht::ausgaengeBauen() {
  auto* g = new QGroupBox(QStringLiteral("Ausgänge"));
  auto* l = new QGridLayout(g);
  for (size_t i = 0; i < kLptAusgaenge.size(); ++i) {
    const int z = static_cast<int>(i);
    AusgangsZeile& r = ausgaenge_[i];
    const int pin = kLptAusgaenge[i].pin;
    auto* name = new QLabel(maschine_ ? QStringLiteral("%1 (Pin %2)").arg(qText(ausgangsPinRolle(profil(), pin))).arg(pin)
                                      : QStringLiteral("Pin %1").arg(pin));
    name->setObjectName(QStringLiteral("AusgangPin%1").arg(pin));
    l->addWidget(name, z, 0);
    r.pegel = new TLeuchte(kHigh);
    l->addWidget(r.pegel, z, 1);
    r.text = new QLabel;
    // Measured with the longest text zeigen() writes here, so the column keeps its width when the
    // level changes.
    r.text->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("high   (Bit 0 = 1: reset)")));
    r.text->setObjectName(QStringLiteral("PegelPin%1").arg(pin));
    l->addWidget(r.text, z, 2);
  }
  l->setColumnStretch(2, 1);
  return g;
}

// D0 to D7 are on pins 2 to 9. Lamp and label of a line share a small layout of their own, so that
// anordnen() can move them as one piece; it also puts them into the grid for the first time.
QWidget* TSimAnsicht::datenBauen() {
  auto* g = new QGroupBox(QStringLiteral("Datenleitungen"));
  auto* l = new QGridLayout(g);
  datenGitter_ = l;
  for (int i = 0; i < 8; ++i) {
    auto* zelle = new QHBoxLayout;
    datenZellen_[static_cast<size_t>(i)] = zelle;
    daten_[static_cast<size_t>(i)] = new TLeuchte(kHigh);
    zelle->addWidget(daten_[static_cast<size_t>(i)]);
    auto* text = new QLabel(QStringLiteral("D%1 (Pin %2) %3").arg(i).arg(i + 2).arg(qText(datenPinRolle(profil(), i + 2))));
    text->setObjectName(QStringLiteral("DatenPin%1").arg(i + 2));
    zelle->addWidget(text);
    zelle->addStretch(1);
  }
  return g;
}

// Ties a button and a check box to the slot of input e in hand_. Button and box can hold the input
// independently, so their handlers do not write a level themselves but call handSchreiben(), which
// asks gedrueckt() for the slot's state. kNamen must keep the order of THandeingabe.
void TSimAnsicht::handVerbinden(THandeingabe e, QPushButton* knopf, QCheckBox* halten) {
  Hand& h = hand_[static_cast<size_t>(e)];
  h.druecken = knopf;
  h.halten = halten;
  static const std::array<const char*, sim::kHandeingaben> kNamen{"X", "Y", "Z", "E1", "Pin15"};
  knopf->setObjectName(QStringLiteral("Druecken") + QLatin1String(kNamen[static_cast<size_t>(e)]));
  halten->setObjectName(QStringLiteral("Halten") + QLatin1String(kNamen[static_cast<size_t>(e)]));
  // Pressed as the mouse button goes down, not when it comes up: the next
  // status read of the card sees it.
  connect(knopf, &QPushButton::pressed, this, [this, e] {
    hand_[static_cast<size_t>(e)].maus = true;
    handSchreiben(e);
  });
  connect(knopf, &QPushButton::released, this, [this, e] {
    hand_[static_cast<size_t>(e)].maus = false;
    handSchreiben(e);
  });
  connect(halten, &QCheckBox::toggled, this, [this, e] { handSchreiben(e); });
}

// Only on a change of this view's own input: a second view on the same
// machine keeps what it holds.
void TSimAnsicht::handSchreiben(THandeingabe e) {
  // Without a record nothing is written, but the slot in hand_ remembers the press; auffrischen()
  // writes it once a new machine runs.
  if (sim::TSimAbbild* a = quelle_ ? quelle_->abbild() : nullptr) sim::simHandSetzen(*a, e, hand_[static_cast<size_t>(e)].gedrueckt());
}

// With a machine, what only the simulated card's record tells shows only
// while there is one; without, the pins keep their names and read "-".
void TSimAnsicht::simTeileZeigen(bool ja) {
  // auffrischen() calls this on every tick, so it returns at once when nothing changes.
  if (simTeile_ == ja) return;
  simTeile_ = ja;
  achsGruppe_->setVisible(ja);
  kurvenGruppe_->setVisible(ja);
  // Only the lamps go; the labels beside them still tell what each pin is for.
  for (TLeuchte* d : daten_) d->setVisible(ja);
  for (auto& r : eingaenge_) {
    r.pegel->setVisible(ja);
    // zeigen() no longer runs without a record, and the last level would otherwise stay on show as
    // if it were current.
    if (!ja) r.text->setText(QStringLiteral("-"));
  }
  for (auto& r : ausgaenge_) {
    r.pegel->setVisible(ja);
    if (!ja) r.text->setText(QStringLiteral("-"));
  }
  // The controls of the three axis switches need no mention here: they sit in achsGruppe_ and go
  // with it.
  for (THandeingabe h : {THandeingabe::E1, THandeingabe::Pin15}) {
    hand_[static_cast<size_t>(h)].druecken->setVisible(ja);
    hand_[static_cast<size_t>(h)].halten->setVisible(ja);
  }
}

// Switches the hand controls of all inputs, the axes' included. They are on only while a writer is
// running, since nobody would read a press in a record whose program has ended.
void TSimAnsicht::bedienbar(bool ja) {
  for (Hand& h : hand_) {
    h.druecken->setEnabled(ja);
    h.halten->setEnabled(ja);
  }
}

// Drops everything that belongs to the record before and sets the scales from the new one.
// auffrischen() calls it when the source's kennzahl changes, and zeigen() follows in the same
// tick.
void TSimAnsicht::neueMaschine(const sim::TSimAbbild& a) {
  tickProSekunde_ = ansichtTickProSekunde(a);
  programm_ = programmVon(a.schreiberPid.load());
  // Only noted here: the held inputs are written by auffrischen() once the writer is seen running.
  handNachtragen_ = true;
  verlauf_ = TFahrtVerlauf(tickProSekunde_);
  // Sample position and loss counter start over together with verlauf_; kept from the old record
  // they would skip samples of the new one or report a false loss.
  probenAb_ = 0;
  verloren_ = 0;
  // Cleared before reading, because zustandLesen() keeps the old copy on failure, and that would
  // be the state of the machine before.
  zustand_ = {};
  zustandGelesen_ = false;
  zustandLesen(a);
  for (TAchse ach : sim::alleAchsen) {
    AchsZeile& r = achsen_[sim::index(ach)];
    const size_t i = sim::index(ach);
    r.balken->neu(a.schalterPos[i].load(), a.startPos[i].load(), a.grenzeMin[i].load(), a.grenzeMax[i].load());
  }
  kurve_->update();
  // With a machine the path is its mm, read from the job.
  if (maschine_) return;
  bahn_->neu(a.grenzeMin[0].load(), a.grenzeMax[0].load(), a.grenzeMin[1].load(), a.grenzeMax[1].load());
  // Skipped when no copy succeeded: the zeroes in zustand_ would start the path at a place where
  // the machine never was.
  if (zustandGelesen_) bahn_->setPosition(zustand_.position);
}

// Asks the candidate sockets in turn until one gives a status. If none does, verbunden_ turns
// false but stand_ keeps the last one read, which maschineZeigen() then shows as such.
void TSimAnsicht::statusLesen() {
  if (!maschine_) return;
  // Noted before asking, so a failed attempt also waits for the next turn and is not repeated on
  // every tick.
  statusZuletzt_ = monotonNs() / 1'000'000;
  // The socket that answered last first, then the others.
  std::vector<std::string> pfade = maschine_->sockets;
  // Moves one entry to the front and keeps the order of the others: with ppdev, direct, sim and
  // sim the last to answer, the order becomes sim, ppdev, direct.
  if (const auto it = std::find(pfade.begin(), pfade.end(), socket_); it != pfade.end())
    std::rotate(pfade.begin(), it, it + 1);
  verbunden_ = false;
  QString warum;
  for (const std::string& pfad : pfade) {
    const TSteuerAntwort r = steuerFragen(pfad, {{"cmd", "status"}}, kStatusWartenMs);
    // No job at this socket is the normal case while waiting and gives no error text; with "auto"
    // it is what the unused drivers' sockets answer.
    if (r.keinAuftrag) continue;
    if (!r.ok) {
      warum = qText(r.fehler);
      continue;
    }
    if (auto s = maschinenStandLesen(r.antwort)) {
      stand_ = std::move(s);
      verbunden_ = true;
      socket_ = pfad;
      break;
    }
    warum = QStringLiteral("keine Statusantwort");
  }
  // Shows the last reason found, and only when no socket answered. On success the text stays as it
  // is, so that a refusal written by senden() remains readable.
  if (!warum.isEmpty() && !verbunden_) m_.antwort->setText(warum);
  maschineZeigen();
}

// Sends a request and reads the state it left at once.
void TSimAnsicht::senden(const nlohmann::json& anfrage) {
  // A click without a connection does nothing; with one, socket_ is the path that answered last.
  if (!verbunden_) return;
  const TSteuerAntwort r = steuerFragen(socket_, anfrage, kStatusWartenMs);
  QString fehler;
  if (r.keinAuftrag)
    fehler = QStringLiteral("Kein Auftrag mehr an %1").arg(qText(socket_));
  else if (!r.ok)
    fehler = qText(r.fehler);
  else if (const auto ok = r.antwort.find("ok"); ok == r.antwort.end() || *ok != true) {
    // A refusal without a text of its own reads "abgelehnt".
    const auto e = r.antwort.find("error");
    fehler = e != r.antwort.end() && e->is_string() ? qText(e->get<std::string>()) : QStringLiteral("abgelehnt");
  }
  // Also clears the message of the request before when this one went well. It must come before
  // statusLesen(), which may replace it with the reason why no socket answers any more.
  m_.antwort->setText(fehler);
  statusLesen();
}

// Writes stand_ into the labels and sets which buttons work. It needs maschine_; stand_ may be
// empty, and the places then read "-".
void TSimAnsicht::maschineZeigen() {
  const TProfil& p = maschine_->profil;
  // Short: the names; the paths in the tooltip.
  QString wo = QStringLiteral("%1, Port %2")
                   .arg(qText(std::filesystem::path(p.datei).filename().string()), qText(hex4(p.adresse)));
  // The socket that answered last, or before any answer the first candidate, so that the tooltip
  // tells where a job is expected.
  m_.lage->setToolTip(QStringLiteral("Profil %1\nSocket %2")
                          .arg(qText(p.datei), qText(!socket_.empty() || maschine_->sockets.empty() ? socket_ : maschine_->sockets.front())));
  // Three cases: connected, no longer connected with an old state on show, and nothing read so
  // far.
  if (verbunden_)
    m_.lage->setText(wo + QStringLiteral(": Auftrag über ") + qText(std::filesystem::path(socket_).filename().string()));
  else if (stand_)
    m_.lage->setText(wo + QStringLiteral(": kein laufender Auftrag; zu sehen ist der zuletzt gelesene Stand"));
  else
    m_.lage->setText(wo + QStringLiteral(": warte auf einen Auftrag (ostrelctl gcode, jog --keys)"));
  // An empty state stands in when none was read, so the lines below need no second branch.
  const TMaschinenStand leer;
  const TMaschinenStand& s = stand_ ? *stand_ : leer;
  m_.zustand->setText(stand_ ? zustandText(s) : QStringLiteral("-"));
  m_.zeile->setText(s.zeile ? QString::number(*s.zeile) : QStringLiteral("-"));
  m_.vorschub->setText(s.vorschubMmMin ? QStringLiteral("%1 mm/min").arg(*s.vorschubMmMin, 0, 'f', 1)
                                       : QStringLiteral("-"));
  m_.overrides->setText(
      QStringLiteral("Vorschub %1, Eilgang %2")
          .arg(s.vorschubProzent ? QStringLiteral("%1 %").arg(*s.vorschubProzent) : QStringLiteral("-"))
          .arg(s.eilgangProzent ? QStringLiteral("%1 %").arg(*s.eilgangProzent) : QStringLiteral("-")));
  for (size_t i = 0; i < 3; ++i) {
    m_.werk[i]->setText(qText(mmText(s.werkMm ? std::optional<double>((*s.werkMm)[i]) : std::nullopt)));
    m_.maschine[i]->setText(qText(mmText(s.maschineMm ? std::optional<double>((*s.maschineMm)[i]) : std::nullopt)));
  }
  // Both are needed: after a lost connection s may still say that a job is active.
  const bool an = verbunden_ && s.aktiv;
  for (QPushButton* k : m_.knoepfe) k->setEnabled(an);
  // After the loop, which enabled these two as well: their new value is worked out from the
  // percentage last read, and without one a click could send nothing.
  m_.vorschubMinus->setEnabled(an && s.vorschubProzent);
  m_.vorschubPlus->setEnabled(an && s.vorschubProzent);
  // Only a position just read extends the path; an old state must not, and in the constructor this
  // test also keeps the unbuilt bahn_ out of reach.
  if (verbunden_ && s.maschineMm) {
    const auto& mm = *s.maschineMm;
    bahn_->setPosition({mikrometer(mm[0]), mikrometer(mm[1]), mikrometer(mm[2])});
  }
}

// One turn of the timer: the job's status first, then the record. Each way out before the end
// leaves the window in a consistent state, with the controls disabled or the timer stopped, and
// zeigen() runs only with a record at hand.
void TSimAnsicht::auffrischen() {
  // The status has its own, separate interval, since asking the socket is a round trip to another
  // process, while the record is read from memory.
  if (maschine_ && monotonNs() / 1'000'000 - statusZuletzt_ >= kStatusMs) statusLesen();
  if (!quelle_) return;
  const TQuellLage lage = quelle_->pruefen(monotonNs() / 1'000'000);
  // Only a view that follows a given descriptor ends with its writer; one that watches stays open
  // and waits for the next machine.
  if (quelle_->folgt() && lage == TQuellLage::Beendet) {
    // The program that started this view has gone. Queued: this may run
    // before the event loop does.
    takt_.stop();
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return;
  }
  sim::TSimAbbild* a = quelle_->abbild();
  if (a == nullptr) {
    lage_->setText(QStringLiteral("Warte auf eine simulierte Maschine (ostrel --driver=sim oder "
                                  "ostrelctl --driver=sim) … [%1]")
                       .arg(QString::fromStdString(quelle_->grund())));
    bedienbar(false);
    if (maschine_) simTeileZeigen(false);
    return;
  }
  if (maschine_) simTeileZeigen(true);
  // A different kennzahl means a different record, also when the one before vanished and another
  // came between two ticks.
  if (quelle_->kennzahl() != kennzahl_) {
    kennzahl_ = quelle_->kennzahl();
    neueMaschine(*a);
  }
  const pid_t pid = a->schreiberPid.load();
  const QString wer = QStringLiteral("%1 (PID %2), Karte an %3")
                          .arg(programm_)
                          .arg(pid)
                          .arg(QString::fromStdString(hex4(static_cast<uint16_t>(a->basis.load()))));
  if (lage == TQuellLage::Laeuft) {
    lage_->setText(QStringLiteral("Simulierte Maschine von ") + wer);
    // A new machine starts with every input let go; what is held here
    // holds on.
    if (handNachtragen_) {
      // Cleared first, so the held inputs are written once per machine and not on every tick,
      // which would override a second view's release.
      handNachtragen_ = false;
      for (size_t i = 0; i < sim::kHandeingaben; ++i)
        if (hand_[i].gedrueckt()) handSchreiben(static_cast<THandeingabe>(i));
    }
    bedienbar(true);
  } else {
    lage_->setText(QStringLiteral("Die simulierte Maschine von %1 ist beendet; zu sehen ist ihr letzter Stand. "
                                  "Warte auf die nächste …")
                       .arg(wer));
    // The last state stays on show through zeigen() below, but presses would reach nobody.
    bedienbar(false);
  }
  zeigen(*a);
}

// Keeps the last good copy when the writer was busy throughout or the
// record holds values out of range.
void TSimAnsicht::zustandLesen(const sim::TSimAbbild& a) {
  // Read into a local copy: zustand_ changes only as a whole, after both the read and the range
  // check have succeeded.
  sim::TSimZustand z;
  if (sim::simZustandLesen(a, z) && ansichtZustandGueltig(z)) {
    zustand_ = z;
    zustandGelesen_ = true;
  }
}

// Brings the whole record-based part of the window up to date: state, then new samples into
// verlauf_, then the widgets. The samples must come before the rates, which aktuelleRate() takes
// from verlauf_.
void TSimAnsicht::zeigen(const sim::TSimAbbild& a) {
  zustandLesen(a);
  proben_.clear();
  // verloren_ is a running total that simProbenLesen() raises, so a difference means that samples
  // were lost just before this batch.
  const uint64_t verlorenVorher = verloren_;
  // Gives back where the next read has to begin, so no sample is taken twice.
  probenAb_ = sim::simProbenLesen(a, probenAb_, proben_, verloren_);
  verlauf_.aufnehmen(proben_, verloren_ != verlorenVorher);
  const int64_t jetzt = monotonNs();

  for (TAchse ach : sim::alleAchsen) {
    const size_t i = sim::index(ach);
    AchsZeile& r = achsen_[i];
    // Bit i belongs to axis i: 0x2 is a pressed Y switch alone.
    const bool gedrueckt = (zustand_.gedrueckt & (1u << i)) != 0;
    r.position->setText(zustandGelesen_ ? QString::number(zustand_.position[i]) : QStringLiteral("-"));
    r.balken->setPosition(zustand_.position[i], gedrueckt);
    const double rate = aktuelleRate(verlauf_, zustand_, ach, jetzt, tickProSekunde_);
    r.rate->setText(QStringLiteral("%1 Schritte/s").arg(std::lround(rate)));
    r.schalter->setAn(gedrueckt);
    r.schalterText->setText((gedrueckt ? QStringLiteral("Schalter gedrückt") : QStringLiteral("Schalter frei")) +
                            (maschine_ ? QString() : QStringLiteral(" (bei ≤ %1)").arg(a.schalterPos[i].load())));
    // With the shared wiring all three axes show pin 11 and its one level, whichever of the
    // switches drives it.
    const int pin = schalterPin(a, ach);
    r.pin->setText(QStringLiteral("Pin %1: %2").arg(pin).arg(pegelText(statusPin(zustand_.status, pin))));
    // Clock edges the axis did not follow, standing at an end stop.
    const uint64_t v = zustand_.verloren[i];
    r.verloren->setText(v == 0   ? QString()
                        : v == 1 ? QStringLiteral("1 Schritt verloren")
                                 : QStringLiteral("%1 Schritte verloren").arg(v));
  }
  const std::array<int, 2> eingangsPins{13, 15};
  for (size_t i = 0; i < 2; ++i) {
    const bool hoch = statusPin(zustand_.status, eingangsPins[i]);
    eingaenge_[i].pegel->setAn(hoch);
    eingaenge_[i].text->setText(QString::fromLatin1(pegelText(hoch)));
  }
  // "reset" sets the control bit; the pin map says how the port drives it.
  for (size_t i = 0; i < kLptAusgaenge.size(); ++i) {
    const TlptLeitung& aus = kLptAusgaenge[i];
    // The bit in the register and the level on the pin are told apart, as a line may be inverted:
    // a reset bit can go with a low pin.
    const bool bit = (zustand_.steuer & aus.maske()) != 0;
    const bool hoch = aus.pegel(zustand_.steuer);
    ausgaenge_[i].pegel->setAn(hoch);
    ausgaenge_[i].text->setText(QStringLiteral("%1   (Bit %2 = %3: %4)")
                                    .arg(QString::fromLatin1(pegelText(hoch)))
                                    .arg(aus.bit)
                                    .arg(bit ? 1 : 0)
                                    .arg(bit ? QStringLiteral("reset") : QStringLiteral("set")));
  }
  // Bit i is line Di: 0x08 lights D3, which is pin 5.
  for (size_t i = 0; i < 8; ++i) daten_[i]->setAn((zustand_.daten & (1u << i)) != 0);
  // With a machine the path is in mm and comes from maschineZeigen(); motor steps mixed in would
  // be in another unit.
  if (!maschine_ && zustandGelesen_) bahn_->setPosition(zustand_.position);
  // The plot changes only with new samples: a machine at rest costs the
  // view no painting.
  if (!proben_.empty()) kurve_->update();
}

// Places the view beside a centred window of the size fenster. The choice is made in outer sizes,
// so kRahmen is added to every size going in and taken off again for the resize, which sets the
// inner size.
void ansichtPlatzieren(TSimAnsicht& ansicht, const QRect& bildschirm, const QRect& frei, QSize fenster) {
  // Centred on the whole screen, as that window does itself, while the view may only use frei, the
  // part that panels leave.
  const TRechteck f = fensterZentriert({bildschirm.x(), bildschirm.y(), bildschirm.width(), bildschirm.height()},
                                       fenster.width() + kRahmen.width(), fenster.height() + kRahmen.height());
  auto groesse = [&ansicht](bool kompakt) {
    const auto [gern, minimum] = ansicht.groessen(kompakt);
    return TAnsichtGroesse{gern.width() + kRahmen.width(), gern.height() + kRahmen.height(),
                           minimum.width() + kRahmen.width(), minimum.height() + kRahmen.height()};
  };
  // Both are measured before choosing; groessen() puts the view back after each, so the order has
  // no effect.
  const TAnsichtGroesse normal = groesse(false), kompakt = groesse(true);
  const TAnsichtWahl wahl = ansichtWaehlen({frei.x(), frei.y(), frei.width(), frei.height()}, f, normal, kompakt);
  // Before the resize: the minimum size of the normal layout could otherwise stop the window from
  // becoming as small as the compact place asks.
  ansicht.setKompakt(wahl.kompakt);
  ansicht.resize(wahl.platz.breite - kRahmen.width(), wahl.platz.hoehe - kRahmen.height());
  // No frame taken off here: for a window, move() sets the corner of the frame and not that of the
  // contents.
  ansicht.move(wahl.platz.x, wahl.platz.y);
}
