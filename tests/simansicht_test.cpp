// The simulator view's window on a card of the test's own: what the mouse
// does to the inputs (and the card's next status read), and what the window
// shows of the card, lost steps at an end stop too, and the path it drew.

#include <unistd.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <array>
#include <set>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bedien_fenster.h"
#include "lpt_pins.h"
#include "widgets/bahn_bild.h"

#include "ansicht_platz.h"
#include "profil.h"
#include "start_maschine.h"
#include "widgets/raten_kurve.h"
#include "sim_ansicht.h"
#include "sim_karte.h"
#include "sim_tafel.h"
#include "sim_spiegel.h"

using sim::THandeingabe;

namespace {

// A program with a simulated card on a Tafel, and the view following it.
struct Aufbau {
  explicit Aufbau(const sim::TSimEinstellungen& e = {}, std::optional<TMaschinenAnbindung> maschine = std::nullopt)
      : karte(e) {
    std::string grund;
    tafel = sim::simTafelAnlegen(name, false, grund);
    QVERIFY2(tafel, grund.c_str());
    spiegel = std::make_unique<sim::TSimSpiegel>(tafel->abbild(), karte, 1'000'000'000, getpid());
    karte.setSpiegel(spiegel.get());
    auto quelle = TAnsichtQuelle::folgen(dup(tafel->fd()), grund);
    QVERIFY2(quelle, grund.c_str());
    ansicht = std::make_unique<TSimAnsicht>(std::move(quelle), std::move(maschine));
    ansicht->auffrischen();
  }
  ~Aufbau() {
    ansicht.reset();
    karte.setSpiegel(nullptr);
  }

  template <typename T>
  T* teil(const char* objekt) const {
    T* t = ansicht->findChild<T*>(QLatin1String(objekt));
    if (t == nullptr) qFatal("no %s", objekt);
    return t;
  }
  // n steps of one axis, forward or back (its direction bit, then its clock).
  void schritte(int achse, int n, bool vor = true) {
    const auto richtung = static_cast<uint8_t>(vor ? 1u << (2 * achse) : 0u);
    const auto takt = static_cast<uint8_t>(2u << (2 * achse));
    for (int k = 0; k < n; ++k) {
      karte.schreiben(karte.basis(), richtung);
      karte.schreiben(karte.basis(), static_cast<uint8_t>(richtung | takt));
    }
  }
  uint8_t status() {
    uint8_t s = 0;
    karte.lesen(static_cast<uint16_t>(karte.basis() + 1), s);
    return s;
  }
  bool hand(THandeingabe e) const { return sim::simHand(tafel->abbild(), e); }

  const std::string name = "/ostrel-sim-qttest-" + std::to_string(getpid());
  sim::TSimKarte karte;
  std::unique_ptr<sim::TSimTafel> tafel;
  std::unique_ptr<sim::TSimSpiegel> spiegel;
  std::unique_ptr<TSimAnsicht> ansicht;
};

std::optional<TMaschinenAnbindung> simProfil() {
  std::string fehler;
  auto p = profilLaden(std::string(OSTREL_SOURCE_DIR) + "/profiles/sim.toml", fehler);
  if (!p) qFatal("%s", fehler.c_str());
  // A socket where no job listens.
  return TMaschinenAnbindung{*p, {"/nonexistent/ostrel-test.sock"}};
}

// The view's leaves (labels, buttons, lamps, plots) that it shows.
std::vector<QWidget*> gezeigteTeile(QWidget& ansicht) {
  std::vector<QWidget*> teile;
  for (QWidget* w : ansicht.findChildren<QWidget*>())
    if (w->isVisibleTo(&ansicht) && w->findChildren<QWidget*>().isEmpty()) teile.push_back(w);
  return teile;
}

}  // namespace

class TSimAnsichtTest : public QObject {
  Q_OBJECT

 private slots:
  void mausDruecktUndHaeltEingaenge() {
    Aufbau a;
    auto* druecken = a.teil<QPushButton>("DrueckenX");
    QVERIFY(druecken->isEnabled());
    QTest::mousePress(druecken, Qt::LeftButton);
    QVERIFY(a.hand(THandeingabe::SchalterX));
    QCOMPARE(a.status() & kLeitungPin10.maske(), 0);  // pin 10 low at the next read
    QTest::mouseRelease(druecken, Qt::LeftButton);
    QVERIFY(!a.hand(THandeingabe::SchalterX));
    QCOMPARE(a.status() & kLeitungPin10.maske(), int{kLeitungPin10.maske()});

    a.teil<QCheckBox>("HaltenE1")->click();
    QVERIFY(a.hand(THandeingabe::E1));
    QCOMPARE(a.status() & kLeitungPin13.maske(), 0);  // E1, high by its setting, pressed: low
    a.ansicht->auffrischen();
    QVERIFY(a.hand(THandeingabe::E1));  // held across refreshes
    // A view that goes lets go of what it held.
    a.ansicht.reset();
    QVERIFY(!a.hand(THandeingabe::E1));
  }

  void zeigtDenStandDerKarte() {
    sim::TSimEinstellungen e;
    e.max[0] = 3001;
    Aufbau a(e);
    QCOMPARE(a.teil<QLabel>("PositionX")->text(), QStringLiteral("3000"));
    for (int i = 0; i < 2; ++i) {
      a.karte.schreiben(a.karte.basis(), 0x01);
      a.karte.schreiben(a.karte.basis(), 0x03);  // X forward: a step, then one lost at the end stop
    }
    QTest::mousePress(a.teil<QPushButton>("DrueckenZ"), Qt::LeftButton);
    a.status();
    a.ansicht->auffrischen();
    QCOMPARE(a.teil<QLabel>("PositionX")->text(), QStringLiteral("3001"));
    QCOMPARE(a.teil<QLabel>("SchalterX")->text(), QStringLiteral("Schalter frei (bei ≤ 0)"));
    QCOMPARE(a.teil<QLabel>("SchalterZ")->text(), QStringLiteral("Schalter gedrückt (bei ≤ 0)"));
    QCOMPARE(a.teil<QLabel>("PinZ")->text(), QStringLiteral("Pin 12: low"));
    QCOMPARE(a.teil<QLabel>("VerlorenX")->text(), QStringLiteral("1 Schritt verloren"));
    QCOMPARE(a.teil<QLabel>("VerlorenY")->text(), QString());
    QTest::mouseRelease(a.teil<QPushButton>("DrueckenZ"), Qt::LeftButton);
  }

  // A record no writer of ours left (any process of the user may write the
  // Tafel): the view neither crashes nor shows what is out of range.
  void trautDemDatensatzNicht() {
    Aufbau a;
    sim::TSimAbbild& r = a.tafel->abbild();
    // Extreme travel and clock rate, read as another writer's machine.
    for (size_t i = 0; i < 3; ++i) {
      r.startPos[i].store(INT64_MIN + 1);
      r.schalterPos[i].store(INT64_MAX);
      r.grenzeMin[i].store(INT64_MIN + 1);
      r.grenzeMax[i].store(INT64_MAX - 1);
    }
    r.tickProSekunde.store(INT64_MAX);
    r.sitzung.fetch_add(1);
    a.ansicht->auffrischen();
    a.ansicht->grab();  // paints the travel bars
    QCOMPARE(a.teil<QLabel>("PositionX")->text(), QStringLiteral("3000"));

    // A state far out of range, samples with extreme times and one of axis 3.
    sim::TSimZustand z;
    z.position = {INT64_MAX, INT64_MIN, 0};
    z.letzterSchritt = {INT64_MIN, INT64_MAX, 0};
    z.intervall = {INT64_MAX, -1, 0};
    sim::simZustandSchreiben(r, z);
    for (int64_t t : {INT64_MAX, INT64_MIN, int64_t{0}, int64_t{-1}}) sim::simProbeSchreiben(r, {t, sim::TAchse::Y, 5});
    const uint64_t k = r.kopf.load();
    r.beginn.store(k + 1);
    r.proben[k % sim::kProbenPlaetze].zeit.store(7);
    r.proben[k % sim::kProbenPlaetze].wert.store((uint64_t{3} << 62) | 9);
    r.kopf.store(k + 1);
    a.ansicht->auffrischen();
    a.ansicht->grab();
    QCOMPARE(a.teil<QLabel>("PositionX")->text(), QStringLiteral("3000"));  // the last good state
    QCOMPARE(a.teil<QLabel>("PositionY")->text(), QStringLiteral("2000"));
  }

  // A new machine whose writer is busy throughout the view's first look:
  // no position is shown and no path begins until a state was read (not
  // the empty state's 0, not a line from there).
  void zeigtNichtsVorDemErstenGelesenenStand() {
    Aufbau a;
    sim::TSimAbbild& r = a.tafel->abbild();
    r.folge.fetch_add(1);  // odd: being written
    r.sitzung.fetch_add(1);
    a.ansicht->auffrischen();
    QCOMPARE(a.teil<QLabel>("PositionX")->text(), QStringLiteral("-"));
    QVERIFY(a.teil<TBahnBild>("Bahn")->bahn().leer());
    r.folge.fetch_add(1);
    a.ansicht->auffrischen();
    QCOMPARE(a.teil<QLabel>("PositionX")->text(), QStringLiteral("3000"));
    QCOMPARE(a.teil<TBahnBild>("Bahn")->bahn().punkte(), (std::vector<TBahnPunkt>{{3000, 2000, 1000}}));
  }

  // With a profile the card's motor steps are not the machine's mm: the
  // view shows neither them nor a path from them until the job is read,
  // while the card's switches, levels and inputs stay.
  void mitProfilKeineSchritteAlsPosition() {
    Aufbau a({}, simProfil());
    a.schritte(0, 5);
    a.ansicht->auffrischen();
    QVERIFY(a.teil<QLabel>("PositionX")->isHidden());
    QVERIFY(a.ansicht->findChild<TBahnBild*>(QStringLiteral("Bahn"))->bahn().leer());
    QCOMPARE(a.teil<QLabel>("MaschineX")->text(), QStringLiteral("-"));
    QCOMPARE(a.teil<QLabel>("SchalterX")->text(), QStringLiteral("Schalter frei"));
    QCOMPARE(a.teil<QLabel>("PegelPin15")->text(), QStringLiteral("high"));
    QTest::mousePress(a.teil<QPushButton>("DrueckenPin15"), Qt::LeftButton);
    QVERIFY(a.hand(THandeingabe::Pin15));
    QTest::mouseRelease(a.teil<QPushButton>("DrueckenPin15"), Qt::LeftButton);
    QVERIFY(!a.hand(THandeingabe::Pin15));
  }

  // A profile with X and Y on each other's pins: the card is wired as the
  // profile says (as a job on the simulated machine starts it), so a move of
  // the profile's X plots as X, in X's colour, though it steps on the pins
  // step mode gives Y.
  void mitProfilRatenNachDenAchsenDesProfils() {
    std::ifstream ein(std::string(OSTREL_SOURCE_DIR) + "/profiles/sim.toml");
    std::stringstream roh;
    roh << ein.rdbuf();
    std::string text = roh.str();
    for (auto [a, b] : {std::pair{"step_pin = 3\n", "step_pin = 5\n"}, std::pair{"dir_pin = 2\n", "dir_pin = 4\n"}}) {
      const size_t i = text.find(a), j = text.find(b);
      QVERIFY(i != std::string::npos && j != std::string::npos && i < j);
      text.replace(j, std::string(b).size(), a);
      text.replace(i, std::string(a).size(), b);
    }
    const std::string datei =
        (std::filesystem::temp_directory_path() / ("ostrel_ansicht_xy_" + std::to_string(getpid()) + ".toml")).string();
    std::ofstream(datei) << text;
    TStartOptionen o;
    o.profil = datei;
    o.treiber = TTreiberArt::Sim;
    std::string fehler;
    const std::optional<TProfil> p = startProfilLaden(o, fehler);
    std::filesystem::remove(datei);
    QVERIFY2(p, fehler.c_str());
    QCOMPARE(p->achsen[0].leitungen.taktPin, 5);

    int64_t uhr = 0;
    Aufbau a(o.sim, TMaschinenAnbindung{*p, {"/nonexistent/ostrel-test.sock"}});
    a.karte.setUhr([&uhr] { return uhr; });
    // 200 steps of the profile's X at 500 steps/s.
    const TAchsLeitungen& px = p->achsen[0].leitungen;
    for (int k = 0; k < 200; ++k) {
      uhr += 1'000'000;
      a.karte.schreiben(a.karte.basis(), lptDatenMaske(px.richtungPin));
      uhr += 1'000'000;
      a.karte.schreiben(a.karte.basis(), static_cast<uint8_t>(lptDatenMaske(px.richtungPin) | lptDatenMaske(px.taktPin)));
    }
    a.ansicht->auffrischen();
    auto* kurve = a.teil<TRatenKurve>("Raten");
    kurve->resize(400, 240);
    const QImage bild = kurve->grab().toImage();
    // Pixels of X's red and of Y's green, pale ones at a line's edge too.
    int rot = 0, gruen = 0;
    for (int y = 0; y < bild.height(); ++y)
      for (int x = 0; x < bild.width(); ++x) {
        const QColor c = bild.pixelColor(x, y);
        if (c.red() - c.green() > 60 && c.red() - c.blue() > 60) ++rot;
        if (c.green() - c.red() > 40 && c.green() - c.blue() > 40) ++gruen;
      }
    // Y has its legend only.
    QVERIFY2(rot > 3 * gruen + 100, qPrintable(QStringLiteral("red %1, green %2").arg(rot).arg(gruen)));
  }

  // After a move along X and then Y the path shows the corner, drawn in
  // the colour of its (one) Z; "Bahn löschen" starts it afresh from where
  // the machine stands.
  void zeichnetDieGefahreneBahn() {
    Aufbau a;
    auto* bild = a.teil<TBahnBild>("Bahn");
    QCOMPARE(bild->bahn().punkte().size(), size_t{1});
    a.schritte(0, 40);
    a.ansicht->auffrischen();
    a.schritte(1, 30);
    a.ansicht->auffrischen();
    const std::vector<TBahnPunkt> erwartet{{3000, 2000, 1000}, {3040, 2000, 1000}, {3040, 2030, 1000}};
    QCOMPARE(bild->bahn().punkte(), erwartet);

    bild->resize(300, 240);
    const TRgb f = zFarbe(16.5 / 32);  // the middle of the ramp: Z has one value
    auto linie = [&] {
      const QImage img = bild->grab().toImage();
      // Above the colour bar, which has that colour too.
      const int feldUnten = img.height() - 2 * bild->fontMetrics().height() - 14;
      int n = 0;
      for (int y = 0; y < feldUnten; ++y)
        for (int x = 0; x < img.width(); ++x)
          if (img.pixelColor(x, y) == QColor(f.r, f.g, f.b)) ++n;
      return n;
    };
    const int l = linie();
    QVERIFY2(l > 100, qPrintable(QString::number(l)));
    // Back along X, within what the picture shows: drawn onto the lines
    // already there, not instead of them.
    a.schritte(0, 20, false);
    a.ansicht->auffrischen();
    const int weiter = linie();
    QVERIFY2(weiter > l + 20, qPrintable(QStringLiteral("%1 then %2").arg(l).arg(weiter)));

    a.teil<QPushButton>("BahnLoeschen")->click();
    QVERIFY(bild->bahn().leer());
    a.ansicht->auffrischen();
    QCOMPARE(bild->bahn().punkte(), (std::vector<TBahnPunkt>{{3020, 2030, 1000}}));
  }

  // Where it opens beside the operator window (centred, in step mode and in
  // machine mode), at the least sizes the widget really has, on a screen
  // with a panel at the top: on 1920 x 1080 in its normal layout, on
  // 1600 x 1000 in its compact one, both clear of the window and all on
  // the screen; on 1366 x 768 neither fits beside or below, and it stays
  // in its normal layout over the window, as small as it gets.
  void stehtNebenDemFensterAufUeblichenBildschirmen() {
    struct Fall {
      int breite, hoehe;
      bool kompakt, frei;
    };
    const Fall faelle[] = {{1920, 1080, false, true}, {1600, 1000, true, true}, {1366, 768, false, false}};
    for (bool mitProfil : {false, true}) {
      Aufbau a({}, mitProfil ? simProfil() : std::nullopt);
      const QSize fenster(kFensterBreite, kFensterHoehe + (mitProfil ? kFensterMaschinenZusatz : 0));
      for (const Fall& f : faelle) {
        const QString fall = QStringLiteral("%1x%2%3").arg(f.breite).arg(f.hoehe).arg(mitProfil ? " profile" : "");
        const QRect bildschirm(0, 0, f.breite, f.hoehe), frei(0, 32, f.breite, f.hoehe - 32);
        ansichtPlatzieren(*a.ansicht, bildschirm, frei, fenster);
        const QSize rahmen = fenster + kRahmen;
        const QRect fensterRahmen(QPoint((f.breite - rahmen.width()) / 2, (f.hoehe - rahmen.height()) / 2), rahmen);
        const QRect ansichtRahmen(a.ansicht->pos(), a.ansicht->size() + kRahmen);
        QVERIFY2(a.ansicht->kompakt() == f.kompakt, qPrintable(fall));
        QVERIFY2(ansichtRahmen.intersects(fensterRahmen) == !f.frei, qPrintable(fall));
        if (f.frei) {
          QVERIFY2(frei.contains(ansichtRahmen), qPrintable(fall));
          // At a size it can show itself in.
          const QSize minimum = a.ansicht->minimumSizeHint();
          QVERIFY2(a.ansicht->width() >= minimum.width() && a.ansicht->height() >= minimum.height(), qPrintable(fall));
        }
      }
    }
  }

  // In both layouts at their least size, with the longest texts (steps
  // lost on every axis): every label, button, lamp and plot shown in full,
  // inside the window, over no other, and the compact one shows all the
  // normal one does.
  void zeigtInBeidenAnordnungenAllesUngeschnitten() {
    sim::TSimEinstellungen e;
    e.max = {3001, 2001, 1001};
    for (bool mitProfil : {false, true}) {
      Aufbau a(e, mitProfil ? simProfil() : std::nullopt);
      for (int achse = 0; achse < 3; ++achse) a.schritte(achse, 1200);
      a.ansicht->auffrischen();
      QCOMPARE(a.teil<QLabel>("VerlorenZ")->text(), QStringLiteral("1199 Schritte verloren"));
      std::set<QWidget*> normal;
      for (bool kompakt : {false, true}) {
        const QString fall = QStringLiteral("%1%2").arg(kompakt ? "compact" : "normal").arg(mitProfil ? " profile" : "");
        a.ansicht->setKompakt(kompakt);
        a.ansicht->resize(a.ansicht->minimumSizeHint());
        a.ansicht->show();
        a.ansicht->layout()->activate();
        const std::vector<QWidget*> teile = gezeigteTeile(*a.ansicht);
        for (QWidget* w : teile) {
          const QString name = fall + " " + w->metaObject()->className() + " " + w->objectName() +
                               (qobject_cast<QLabel*>(w) ? " " + qobject_cast<QLabel*>(w)->text() : QString());
          const QRect r(w->mapTo(a.ansicht.get(), QPoint(0, 0)), w->size());
          QVERIFY2(a.ansicht->rect().contains(r), qPrintable(name));
          // As the layouts take it: a minimum set on the widget before its hint.
          const QSize hinweis = w->minimumSizeHint();
          const QSize minimum(w->minimumWidth() > 0 ? w->minimumWidth() : hinweis.width(),
                              w->minimumHeight() > 0 ? w->minimumHeight() : hinweis.height());
          QVERIFY2(w->width() >= minimum.width(), qPrintable(name));
          QVERIFY2(w->hasHeightForWidth() || w->height() >= minimum.height(), qPrintable(name));
          for (QWidget* v : teile) {
            const QRect rv(v->mapTo(a.ansicht.get(), QPoint(0, 0)), v->size());
            QVERIFY2(v == w || r.isEmpty() || rv.isEmpty() || !r.intersects(rv),
                     qPrintable(name + " / " + v->objectName()));
          }
        }
        if (!kompakt)
          normal = {teile.begin(), teile.end()};
        else
          QVERIFY2(normal == std::set<QWidget*>(teile.begin(), teile.end()), qPrintable(fall));
      }
      a.ansicht->hide();
    }
  }

  // The machine view on the simulated card is placed before the card's
  // record is there, with the card's parts still hidden: the sizes it is
  // placed by are those it has once they show, so that it does not grow
  // over the window or off the screen then.
  void wirdNichtGroesserWennDieKarteKommt() {
    const std::string name = "/ostrel-sim-qttest-spaet-" + std::to_string(getpid());
    TSimAnsicht ansicht(TAnsichtQuelle::beobachten(name), simProfil());
    QVERIFY(ansicht.findChild<QGroupBox*>()->isVisibleTo(&ansicht));  // the job's
    QVERIFY(!ansicht.findChild<QLabel*>(QStringLiteral("SchalterX"))->isVisibleTo(&ansicht));
    const std::array<std::pair<QSize, QSize>, 2> vorher{ansicht.groessen(false), ansicht.groessen(true)};
    QVERIFY(!ansicht.findChild<QLabel*>(QStringLiteral("SchalterX"))->isVisibleTo(&ansicht));

    std::string grund;
    sim::TSimKarte karte;
    auto tafel = sim::simTafelAnlegen(name, false, grund);
    QVERIFY2(tafel, grund.c_str());
    sim::TSimSpiegel spiegel(tafel->abbild(), karte, 1'000'000'000, getpid());
    karte.setSpiegel(&spiegel);
    // The name is looked up again after kNachschauMs.
    QTest::qWait(static_cast<int>(TAnsichtQuelle::kNachschauMs) + 50);
    ansicht.auffrischen();
    QVERIFY(ansicht.findChild<QLabel*>(QStringLiteral("SchalterX"))->isVisibleTo(&ansicht));
    for (bool kompakt : {false, true}) {
      ansicht.setKompakt(kompakt);
      const QSize jetzt = ansicht.minimumSizeHint(), dann = vorher[kompakt ? 1 : 0].second;
      QVERIFY2(jetzt.width() <= dann.width() && jetzt.height() <= dann.height(),
               qPrintable(QStringLiteral("%1x%2 > %3x%4").arg(jetzt.width()).arg(jetzt.height()).arg(dann.width()).arg(dann.height())));
    }
    karte.setSpiegel(nullptr);
  }
};

QTEST_MAIN(TSimAnsichtTest)
#include "simansicht_test.moc"
