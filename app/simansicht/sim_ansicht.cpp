/*
 * Builds the window that shows the simulated machine and lets the user press its inputs by hand. A
 * timer drives auffrischen, which asks the source for its record, starts over through neueMaschine
 * when kennzahl_ has changed, and then has zeigen copy state and samples into the widgets. What is
 * shown comes mostly from zustand_, the last good copy of the state, and from verlauf_, which
 * turns the samples into step rates. Control runs the other way only through handSchreiben and the
 * destructor, which write the hand inputs into the shared record.
 */
#include "sim_ansicht.h"

#include "ansicht_pruefung.h"

#include <sys/types.h>

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "hex.h"
#include "lpt_pins.h"
#include "uhr.h"

namespace {

using sim::TAchse;
using sim::THandeingabe;

// Indexed by axis, and shared by the axis letters, the travel bars and the rate curves, so that
// one colour means one axis throughout the window.
const std::array<QColor, 3> kAchsFarben{QColor(0xD0, 0x40, 0x20), QColor(0x20, 0x90, 0x30),
                                        QColor(0x20, 0x50, 0xD0)};
const QColor kHigh(0xF0, 0xC0, 0x20);

const char* pegelText(bool hoch) { return hoch ? "high" : "low"; }

// Electrical level of an input pin in the status register.
bool statusPin(uint8_t status, int pin) {
  // A pin the map does not know as an input reads as low.
  const TlptLeitung* l = lptEingang(pin);
  return l != nullptr && l->pegel(status);
}

// The pin an axis's switch drives.
int schalterPin(const sim::TSimAbbild& a, TAchse achse) {
  // With the common wiring the three switches share pin 11, so all three axis rows show the same
  // pin and level. Otherwise X is on 10, Y on 11 and Z on 12.
  if (a.verdrahtung.load() == static_cast<uint8_t>(sim::TVerdrahtung::Gemeinsam)) return 11;
  return achse == TAchse::X ? 10 : achse == TAchse::Y ? 11 : 12;
}

QString programmVon(pid_t pid) {
  // A process that has already gone has no such file, which gives "?". The kernel ends the name
  // with a newline, hence the trimming, and cuts long names to 15 characters.
  QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLocal8Bit(f.readAll()).trimmed();
}

QLabel* fett(const QString& text) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

// The order matters: the builders fill the widget pointers and hand_, which bedienbar and
// auffrischen then use without a null check. Both may therefore run only after the whole layout
// stands.
TSimAnsicht::TSimAnsicht(std::unique_ptr<TAnsichtQuelle> quelle, QWidget* parent)
    : QWidget(parent), quelle_(std::move(quelle)) {
  setWindowTitle(QStringLiteral("Ostrel – Simulierte Maschine"));
  auto* haupt = new QVBoxLayout(this);
  lage_ = new QLabel;
  lage_->setWordWrap(true);
  haupt->addWidget(lage_);
  haupt->addWidget(achsenBauen());
  auto* mitte = new QHBoxLayout;
  mitte->addWidget(eingaengeBauen());
  mitte->addWidget(ausgaengeBauen());
  haupt->addLayout(mitte);
  haupt->addWidget(datenBauen());
  auto* kurvenGruppe = new QGroupBox(QStringLiteral("Schrittrate der laufenden oder letzten Fahrt"));
  auto* kl = new QVBoxLayout(kurvenGruppe);
  kurve_ = new TRatenKurve(kAchsFarben);
  // The curve is given the address of verlauf_. neueMaschine assigns a new value into that same
  // object, so the pointer stays good from one machine to the next.
  kurve_->setVerlauf(&verlauf_);
  kl->addWidget(kurve_);
  auto* bahnGruppe = new QGroupBox(QStringLiteral("Gefahrene Bahn in Schritten (XY, Z als Farbe)"));
  auto* bl = new QVBoxLayout(bahnGruppe);
  bahn_ = new TBahnBild;
  bahn_->setObjectName(QStringLiteral("Bahn"));
  bl->addWidget(bahn_, 1);
  auto* loeschen = new QPushButton(QStringLiteral("Bahn löschen"));
  loeschen->setObjectName(QStringLiteral("BahnLoeschen"));
  connect(loeschen, &QPushButton::clicked, this, [this] { bahn_->leeren(); });
  bl->addWidget(loeschen, 0, Qt::AlignRight);
  auto* unten = new QHBoxLayout;
  unten->addWidget(kurvenGruppe, 1);
  unten->addWidget(bahnGruppe, 1);
  haupt->addLayout(unten, 1);

  // The inputs stay locked until auffrischen finds a live writer that can take them.
  bedienbar(false);
  takt_.setTimerType(Qt::PreciseTimer);
  connect(&takt_, &QTimer::timeout, this, [this] { auffrischen(); });
  takt_.start(kAuffrischMs);
  // Run once by hand, so that the window opens with its contents instead of staying blank until
  // the first timer tick.
  auffrischen();
}

// Lets go of what this view still holds; otherwise the inputs would stay pressed in the shared
// record after the window is gone. The buttons and boxes still exist here, because QWidget deletes
// its children only after this body has run.
TSimAnsicht::~TSimAnsicht() {
  if (sim::TSimAbbild* a = quelle_->abbild())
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
  for (TAchse a : sim::alleAchsen) {
    const size_t i = sim::index(a);
    // Row 0 holds the headings and each axis takes two rows: X has 1 and 2, Y has 3 and 4, Z has 5
    // and 6.
    const int z = 1 + 2 * static_cast<int>(i);
    AchsZeile& r = achsen_[i];
    auto* name = fett(QString(QChar(u"XYZ"[i])));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(kAchsFarben[i].name()));
    l->addWidget(name, z, 0);
    const QString achse(QChar(u"XYZ"[i]));
    r.position = new QLabel;
    r.position->setObjectName(QStringLiteral("Position") + achse);
    r.position->setFont(zahl);
    r.position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for the widest expected number is reserved, here and for the texts below, so that the
    // columns do not jump as digits come and go.
    r.position->setMinimumWidth(QFontMetrics(zahl).horizontalAdvance(QStringLiteral("-0000000")));
    l->addWidget(r.position, z, 1);
    r.balken = new TWegBalken(kAchsFarben[i]);
    l->addWidget(r.balken, z, 2);
    r.rate = new QLabel;
    r.rate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r.rate->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("00000 Schritte/s")));
    l->addWidget(r.rate, z, 3);

    auto* schalter = new QHBoxLayout;
    r.schalter = new TLeuchte(QColor(0xE0, 0x30, 0x30));
    schalter->addWidget(r.schalter);
    r.schalterText = new QLabel;
    r.schalterText->setObjectName(QStringLiteral("Schalter") + achse);
    r.schalterText->setMinimumWidth(
        QFontMetrics(font()).horizontalAdvance(QStringLiteral("Schalter gedrückt (bei ≤ -0000)")));
    schalter->addWidget(r.schalterText);
    r.pin = new QLabel;
    r.pin->setObjectName(QStringLiteral("Pin") + achse);
    schalter->addWidget(r.pin);
    r.verloren = new QLabel;
    r.verloren->setObjectName(QStringLiteral("Verloren") + achse);
    r.verloren->setStyleSheet(QStringLiteral("color: #C02020;"));
    schalter->addWidget(r.verloren);
    schalter->addStretch(1);
    auto* knopf = new QPushButton(QStringLiteral("Drücken"));
    auto* halten = new QCheckBox(QStringLiteral("Halten"));
    schalter->addWidget(knopf);
    schalter->addWidget(halten);
    l->addLayout(schalter, z + 1, 1, 1, 3);
    // The cast needs THandeingabe to begin with the three axes in axis order; the name table in
    // handVerbinden and the loops over hand_ count on the same order.
    handVerbinden(static_cast<THandeingabe>(i), knopf, halten);
  }
  l->setColumnStretch(2, 1);
  return g;
}

QWidget* TSimAnsicht::eingaengeBauen() {
  auto* g = new QGroupBox(QStringLiteral("Eingänge"));
  auto* l = new QGridLayout(g);
  // The order of these rows must match the pins 13 and 15 in zeigen, which fills the lamps by row
  // number alone.
  const std::array<std::pair<const char*, THandeingabe>, 2> zeilen{
      {{"E1 (Pin 13)", THandeingabe::E1}, {"Pin 15", THandeingabe::Pin15}}};
  for (int z = 0; z < 2; ++z) {
    EingangsZeile& r = eingaenge_[static_cast<size_t>(z)];
    l->addWidget(new QLabel(QString::fromUtf8(zeilen[static_cast<size_t>(z)].first)), z, 0);
    r.pegel = new TLeuchte(kHigh);
    l->addWidget(r.pegel, z, 1);
    r.text = new QLabel;
    r.text->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("high")));
    l->addWidget(r.text, z, 2);
    auto* knopf = new QPushButton(QStringLiteral("Drücken"));
    knopf->setToolTip(QStringLiteral("Solange gedrückt, liegt der Eingang auf dem anderen Pegel."));
    auto* halten = new QCheckBox(QStringLiteral("Halten"));
    l->addWidget(knopf, z, 3);
    l->addWidget(halten, z, 4);
    handVerbinden(zeilen[static_cast<size_t>(z)].second, knopf, halten);
  }
  l->setColumnStretch(5, 1);
  return g;
}

QWidget* TSimAnsicht::ausgaengeBauen() {
  auto* g = new QGroupBox(QStringLiteral("Ausgänge"));
  auto* l = new QGridLayout(g);
  // One row for each entry of the pin map. zeigen walks the same table with the same index, so row
  // and line stay matched if the table changes.
  for (size_t i = 0; i < kLptAusgaenge.size(); ++i) {
    const int z = static_cast<int>(i);
    AusgangsZeile& r = ausgaenge_[i];
    l->addWidget(new QLabel(QStringLiteral("Pin %1").arg(kLptAusgaenge[i].pin)), z, 0);
    r.pegel = new TLeuchte(kHigh);
    l->addWidget(r.pegel, z, 1);
    r.text = new QLabel;
    l->addWidget(r.text, z, 2);
  }
  l->setColumnStretch(2, 1);
  return g;
}

QWidget* TSimAnsicht::datenBauen() {
  auto* g = new QGroupBox(QStringLiteral("Datenleitungen"));
  auto* l = new QGridLayout(g);
  const std::array<const char*, 8> rollen{"X Richtung", "X Takt", "Y Richtung", "Y Takt",
                                          "Z Richtung", "Z Takt", "frei",      "frei"};
  for (int i = 0; i < 8; ++i) {
    auto* zelle = new QHBoxLayout;
    daten_[static_cast<size_t>(i)] = new TLeuchte(kHigh);
    zelle->addWidget(daten_[static_cast<size_t>(i)]);
    // Data bit i leaves the port on pin i + 2: D0 is pin 2 and D7 is pin 9.
    auto* text = new QLabel(QStringLiteral("D%1 (Pin %2) %3").arg(i).arg(i + 2).arg(
        QString::fromUtf8(rollen[static_cast<size_t>(i)])));
    zelle->addWidget(text);
    zelle->addStretch(1);
    // Two rows of four: D5, for example, lands in row 1, column 1.
    l->addLayout(zelle, i / 4, i % 4);
  }
  return g;
}

// Ties a button and its hold box to one input. Each signal ends in handSchreiben, which writes
// what gedrueckt() then says, so neither control writes a level of its own. The lambdas capture
// the input e and look the entry up again; a captured h would refer to a local name.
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
  // Without a record nothing is written. What is held by then is not lost: auffrischen writes it
  // once the next machine runs.
  if (sim::TSimAbbild* a = quelle_->abbild()) sim::simHandSetzen(*a, e, hand_[static_cast<size_t>(e)].gedrueckt());
}

void TSimAnsicht::bedienbar(bool ja) {
  for (Hand& h : hand_) {
    h.druecken->setEnabled(ja);
    h.halten->setEnabled(ja);
  }
}

// Starts the view over for another writer's record. The clock rate comes first, since verlauf_ is
// built with it, and the state is read before the path gets its first position. It touches only
// what belongs to the machine; the user's held inputs stay in hand_.
void TSimAnsicht::neueMaschine(const sim::TSimAbbild& a) {
  tickProSekunde_ = ansichtTickProSekunde(a);
  // Looked up once and kept: after the program has ended its entry in /proc is gone, yet the
  // status line still has to name it.
  programm_ = programmVon(a.schreiberPid.load());
  // Only a note: the held inputs are written in auffrischen, and only while the writer is live.
  handNachtragen_ = true;
  verlauf_ = TFahrtVerlauf(tickProSekunde_);
  // The reading position and the loss count belong to the old record's samples, so both begin
  // again at 0.
  probenAb_ = 0;
  verloren_ = 0;
  // Cleared before the read, so that a failed or refused one leaves zeros on display and not the
  // previous machine's position.
  zustand_ = {};
  zustandLesen(a);
  for (TAchse ach : sim::alleAchsen) {
    AchsZeile& r = achsen_[sim::index(ach)];
    const size_t i = sim::index(ach);
    r.balken->neu(a.schalterPos[i].load(), a.startPos[i].load(), a.grenzeMin[i].load(), a.grenzeMax[i].load());
  }
  kurve_->update();
  bahn_->neu(a.grenzeMin[0].load(), a.grenzeMax[0].load(), a.grenzeMin[1].load(), a.grenzeMax[1].load());
  bahn_->setPosition(zustand_.position);
}

// One timer tick, in three outcomes: a followed writer that has gone ends the program, no record
// yet shows the reason for waiting, and anything else is displayed, with the inputs open only
// while the writer lives.
void TSimAnsicht::auffrischen() {
  const TQuellLage lage = quelle_->pruefen(monotonNs() / 1'000'000);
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
    return;
  }
  // Has to come before the texts and zeigen below, which use programm_, verlauf_ and the sample
  // counters of the current machine.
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
      handNachtragen_ = false;
      for (size_t i = 0; i < sim::kHandeingaben; ++i)
        if (hand_[i].gedrueckt()) handSchreiben(static_cast<THandeingabe>(i));
    }
    bedienbar(true);
  } else {
    lage_->setText(QStringLiteral("Die simulierte Maschine von %1 ist beendet; zu sehen ist ihr letzter Stand. "
                                  "Warte auf die nächste …")
                       .arg(wer));
    bedienbar(false);
  }
  // Also reached once the writer has gone, so that its final state and any samples not yet read
  // still get to the display.
  zeigen(*a);
}

// Keeps the last good copy when the writer was busy throughout or the
// record holds values out of range.
void TSimAnsicht::zustandLesen(const sim::TSimAbbild& a) {
  // Read into a local copy first: a read that fails halfway or holds a bad value leaves zustand_
  // whole, never half old and half new.
  sim::TSimZustand z;
  if (sim::simZustandLesen(a, z) && ansichtZustandGueltig(z)) zustand_ = z;
}

// Brings every widget up to date from one copy of the state. The samples are taken into verlauf_
// before the loop over the axes, because aktuelleRate combines the newest curve point with the
// intervals in zustand_.
void TSimAnsicht::zeigen(const sim::TSimAbbild& a) {
  zustandLesen(a);
  proben_.clear();
  const uint64_t verlorenVorher = verloren_;
  probenAb_ = sim::simProbenLesen(a, probenAb_, proben_, verloren_);
  // A loss count that changed during the read means samples were missed before this batch.
  // verlauf_ must know, or it would take the gap in time for a standstill.
  verlauf_.aufnehmen(proben_, verloren_ != verlorenVorher);
  const int64_t jetzt = monotonNs();

  for (TAchse ach : sim::alleAchsen) {
    const size_t i = sim::index(ach);
    AchsZeile& r = achsen_[i];
    // One bit per axis: X is 1, Y is 2 and Z is 4, so a value of 5 means the switches of X and Z
    // are pressed.
    const bool gedrueckt = (zustand_.gedrueckt & (1u << i)) != 0;
    r.position->setText(QString::number(zustand_.position[i]));
    r.balken->setPosition(zustand_.position[i], gedrueckt);
    const double rate = aktuelleRate(verlauf_, zustand_, ach, jetzt, tickProSekunde_);
    r.rate->setText(QStringLiteral("%1 Schritte/s").arg(std::lround(rate)));
    r.schalter->setAn(gedrueckt);
    r.schalterText->setText((gedrueckt ? QStringLiteral("Schalter gedrückt") : QStringLiteral("Schalter frei")) +
                            QStringLiteral(" (bei ≤ %1)").arg(a.schalterPos[i].load()));
    // Worked out afresh on each refresh, as the wiring is read from the record. The level shown is
    // that of the pin, which with the common wiring need not tell which axis pressed it.
    const int pin = schalterPin(a, ach);
    r.pin->setText(QStringLiteral("Pin %1: %2").arg(pin).arg(pegelText(statusPin(zustand_.status, pin))));
    // Clock edges the axis did not follow, standing at an end stop.
    const uint64_t v = zustand_.verloren[i];
    // No loss leaves the label empty, and one step needs its own text for the singular.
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
    // The bit in the register and the level on the wire are kept apart, since the port may invert
    // a line: there a bit of 1 shows as "low" beside "reset".
    const bool bit = (zustand_.steuer & aus.maske()) != 0;
    const bool hoch = aus.pegel(zustand_.steuer);
    ausgaenge_[i].pegel->setAn(hoch);
    ausgaenge_[i].text->setText(QStringLiteral("%1   (Bit %2 = %3: %4)")
                                    .arg(QString::fromLatin1(pegelText(hoch)))
                                    .arg(aus.bit)
                                    .arg(bit ? 1 : 0)
                                    .arg(bit ? QStringLiteral("reset") : QStringLiteral("set")));
  }
  // Lamp i follows data bit i: the byte 0x05 lights D0 and D2.
  for (size_t i = 0; i < 8; ++i) daten_[i]->setAn((zustand_.daten & (1u << i)) != 0);
  // The path sees one position per refresh, at rest as well as moving; whatever the machine does
  // between two refreshes is missing from it.
  bahn_->setPosition(zustand_.position);
  // The plot changes only with new samples: a machine at rest costs the
  // view no painting.
  if (!proben_.empty()) kurve_->update();
}
