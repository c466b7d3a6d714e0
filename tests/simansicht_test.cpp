// The simulator view's window on a card of the test's own: what the mouse
// does to the inputs (and the card's next status read), and what the window
// shows of the card, lost steps at an end stop too, and the path it drew.

#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lpt_pins.h"
#include "widgets/bahn_bild.h"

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
    std::string fehler;
    auto p = profilLaden(std::string(OSTREL_SOURCE_DIR) + "/profiles/sim.toml", fehler);
    QVERIFY2(p, fehler.c_str());
    // A socket where no job listens.
    Aufbau a({}, TMaschinenAnbindung{*p, {"/nonexistent/ostrel-test.sock"}});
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
};

QTEST_MAIN(TSimAnsichtTest)
#include "simansicht_test.moc"
