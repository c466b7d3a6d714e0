// The machine view on a job of the test's own: a control block served on a
// socket in a private runtime folder, as a running job serves it. What the
// view shows before it has read anything, the pins named by a remapped
// profile, the mm it reads, and its buttons arriving at the job.

#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "maschinen_stand.h"
#include "sim_ansicht.h"
#include "steuer_dienst.h"
#include "widgets/bahn_bild.h"

namespace {

// Every axis's lines moved away from the usual pins; outputs and E-stop
// too, and the breakout board's signals on a free data pin and two outputs.
constexpr const char* kProfil = R"(
[port]
driver = "sim"
address = "0xDF88"
[axis.x]
steps_per_mm = 100.0
direction_inverted = false
start_rate_mm_min = 120.0
max_rate_mm_min = 6000.0
acceleration_mm_s2 = 500.0
travel_min_mm = 0.0
travel_max_mm = 200.0
home_position_mm = 0.0
reference_rate_mm_min = 1200.0
reference_offset_mm = 1.0
step_pin = 5
step_inverted = false
dir_pin = 4
dir_inverted = true
[axis.y]
steps_per_mm = 100.0
direction_inverted = false
start_rate_mm_min = 120.0
max_rate_mm_min = 6000.0
acceleration_mm_s2 = 500.0
travel_min_mm = 0.0
travel_max_mm = 150.0
home_position_mm = 0.0
reference_rate_mm_min = 1200.0
reference_offset_mm = 1.0
step_pin = 3
step_inverted = false
dir_pin = 2
dir_inverted = false
[axis.z]
steps_per_mm = 100.0
direction_inverted = false
start_rate_mm_min = 120.0
max_rate_mm_min = 3000.0
acceleration_mm_s2 = 300.0
travel_min_mm = 0.0
travel_max_mm = 80.0
home_position_mm = 0.0
reference_rate_mm_min = 1200.0
reference_offset_mm = 1.0
step_pin = 9
step_inverted = true
dir_pin = 8
dir_inverted = false
[machine]
homing_order = "zxy"
direction_setup_us = 5
step_pulse_us = 4
arc_tolerance_mm = 0.01
safe_z_mm = 70.0
path_mode = "exact"
junction_deviation_mm = 0.01
[outputs]
spindle_pin = 17
spindle_dir_pin = 0
flood_pin = 1
mist_pin = 0
[estop]
pin = 15
active = "high"
[board]
charge_pump_pin = 7
charge_pump_hz = 12500
enable_pin = 14
enable_active = "low"
spindle_pwm_pin = 16
spindle_pwm_hz = 1000
spindle_s_max = 24000
)";

}  // namespace

class TMaschinenAnsichtTest : public QObject {
  Q_OBJECT

  std::string ordner_;

  template <typename T>
  static T* teil(const QWidget& w, const char* objekt) {
    T* t = w.findChild<T*>(QLatin1String(objekt));
    if (t == nullptr) qFatal("no %s", objekt);
    return t;
  }
  static QString text(const QWidget& w, const char* objekt) { return teil<QLabel>(w, objekt)->text(); }
  // The labels that do not read as expected, one line each; "" when all do.
  static QString abweichungen(const QWidget& w, std::initializer_list<std::pair<const char*, const char*>> soll) {
    QString aus;
    for (const auto& [objekt, erwartet] : soll)
      if (text(w, objekt) != QString::fromUtf8(erwartet))
        aus += QStringLiteral("\n%1: '%2', expected '%3'").arg(objekt, text(w, objekt), QString::fromUtf8(erwartet));
    return aus;
  }
  static void klicken(const QWidget& w, const char* knopf) {
    QTest::mouseClick(teil<QPushButton>(w, knopf), Qt::LeftButton);
  }

 private slots:
  void init() {
    ordner_ = std::filesystem::temp_directory_path() / ("ostrel_maschinen_ansicht_" + std::to_string(getpid()));
    std::filesystem::remove_all(ordner_);
    std::filesystem::create_directories(ordner_);
    setenv("XDG_RUNTIME_DIR", ordner_.c_str(), 1);
  }
  void cleanup() {
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(ordner_);
  }

  void zeigtNurGelesenesNenntPinsNachDemProfilUndSteuertDenAuftrag() {
    std::string fehler;
    const auto p = profilLesen(kProfil, "umverdrahtet.toml", fehler);
    QVERIFY2(p, fehler.c_str());
    const std::vector<std::string> sockets = maschinenSocketPfade(*p, "");
    QCOMPARE(sockets, (std::vector<std::string>{steuerSocketPfad("sim", 0xDF88)}));
    // No record: the job's socket is all the view reads.
    TSimAnsicht ansicht(nullptr, TMaschinenAnbindung{*p, sockets});

    // The wiring, as the profile has it.
    QString falsch = abweichungen(ansicht, {{"DatenPin2", "D0 (Pin 2) Y Richtung"},
                                            {"DatenPin4", "D2 (Pin 4) X Richtung (invertiert)"},
                                            {"DatenPin5", "D3 (Pin 5) X Takt"},
                                            {"DatenPin6", "D4 (Pin 6) frei"},
                                            {"DatenPin7", "D5 (Pin 7) Ladungspumpe 12.5 kHz"},
                                            {"DatenPin9", "D7 (Pin 9) Z Takt (invertiert)"},
                                            {"AusgangPin1", "Kühlung (Flut) (Pin 1)"},
                                            {"AusgangPin14", "Freigabe (aktiv low) (Pin 14)"},
                                            {"AusgangPin16", "Spindel-PWM 1 kHz (Pin 16)"},
                                            {"AusgangPin17", "Spindel (Pin 17)"},
                                            {"EingangPin13", "E1 (Pin 13)"},
                                            {"EingangPin15", "Not-Halt (aktiv high) (Pin 15)"}});
    QVERIFY2(falsch.isEmpty(), qPrintable(falsch));

    // No job yet: nothing read, nothing shown, nothing to press.
    for (const char* feld : {"Zustand", "Zeile", "Vorschub", "WerkX", "MaschineX", "MaschineZ"})
      QCOMPARE(text(ansicht, feld), QStringLiteral("-"));
    QCOMPARE(text(ansicht, "Overrides"), QStringLiteral("Vorschub -, Eilgang -"));
    // A port without the card's record: levels unknown, nothing to press.
    for (const char* pegel : {"PegelPin13", "PegelPin15", "PegelPin1", "PegelPin17"})
      QCOMPARE(text(ansicht, pegel), QStringLiteral("-"));
    QVERIFY(teil<QPushButton>(ansicht, "DrueckenPin15")->isHidden());
    QVERIFY(!teil<QPushButton>(ansicht, "Halt")->isEnabled());
    QVERIFY(ansicht.findChild<TBahnBild*>(QStringLiteral("Bahn"))->bahn().leer());

    // A job starts and reports where it stands.
    TKernSteuerung s;
    TSteuerDienst dienst;
    QVERIFY2(dienst.starten(sockets[0], s, fehler), fehler.c_str());
    s.melden(TKernZustand::Laeuft, true);
    TKernStand stand;
    stand.zeile = 7;
    stand.maschineMm = {12.5, 40, -2.25};
    stand.werkMm = {2.5, 40, -2.25};
    stand.vorschubMmMin = 600;
    s.melden(stand);
    ansicht.statusLesen();
    falsch = abweichungen(ansicht, {{"Zustand", "läuft"},
                                    {"Zeile", "7"},
                                    {"Vorschub", "600.0 mm/min"},
                                    {"Overrides", "Vorschub 100 %, Eilgang 100 %"},
                                    {"WerkX", "2.500"},
                                    {"MaschineX", "12.500"},
                                    {"MaschineZ", "-2.250"}});
    QVERIFY2(falsch.isEmpty(), qPrintable(falsch));
    // The path begins where the machine was read, in micrometres.
    QCOMPARE(ansicht.findChild<TBahnBild*>(QStringLiteral("Bahn"))->bahn().punkte(),
             (std::vector<TBahnPunkt>{{12500, 40000, -2250}}));

    // Hold arrives at the job; the view says held once the motion is.
    klicken(ansicht, "Halt");
    QVERIFY(s.haltGewuenscht());
    QCOMPARE(text(ansicht, "Zustand"), QStringLiteral("läuft, Halt verlangt"));
    for (const auto& [halt, zustand] : {std::pair{TKernHalt::Bremst, "bremst zum Halt"},
                                        std::pair{TKernHalt::Gehalten, "gehalten"}}) {
      s.setHalt(halt);
      ansicht.statusLesen();
      QCOMPARE(text(ansicht, "Zustand"), QString::fromUtf8(zustand));
    }
    klicken(ansicht, "Weiter");
    QVERIFY(!s.haltGewuenscht());

    // Overrides from what the job said last, within its ranges.
    const std::vector<std::pair<const char*, int>> vorschub{
        {"VorschubPlus", 110}, {"VorschubPlus", 120}, {"Vorschub100", 100}, {"VorschubMinus", 90}};
    for (const auto& [knopf, prozent] : vorschub) {
      klicken(ansicht, knopf);
      QCOMPARE(s.vorschubProzent(), prozent);
    }
    // At either end of the range a step further stays there.
    for (const auto& [prozent, knopf] : {std::pair{200, "VorschubPlus"}, std::pair{10, "VorschubMinus"}}) {
      s.setVorschub(prozent);
      ansicht.statusLesen();
      klicken(ansicht, knopf);
      QCOMPARE(s.vorschubProzent(), prozent);
    }
    for (int e : {25, 50, 100}) {
      klicken(ansicht, ("Eilgang" + std::to_string(e)).c_str());
      QCOMPARE(s.eilgangProzent(), e);
    }
    QCOMPARE(text(ansicht, "Overrides"), QStringLiteral("Vorschub 10 %, Eilgang 100 %"));
    klicken(ansicht, "Stopp");
    QVERIFY(s.stoppGewuenscht());
    QCOMPARE(text(ansicht, "Antwort"), QString());

    // The job ends: the last values read stay, marked so, and the buttons go.
    dienst.beenden();
    ansicht.statusLesen();
    QVERIFY2(text(ansicht, "MaschineLage").contains(QStringLiteral("kein laufender Auftrag")),
             qPrintable(text(ansicht, "MaschineLage")));
    QCOMPARE(text(ansicht, "MaschineX"), QStringLiteral("12.500"));
    QVERIFY(!teil<QPushButton>(ansicht, "Halt")->isEnabled());
  }

  // With "auto" the job may run on any driver: the view finds it on the
  // socket of the one it chose.
  void mitAutoFindetEsDenAuftragAufJedemTreiber() {
    std::string quelle = kProfil, fehler;
    quelle.replace(quelle.find("driver = \"sim\""), 14, "driver = \"auto\"");
    const auto p = profilLesen(quelle, "auto.toml", fehler);
    QVERIFY2(p, fehler.c_str());
    const std::vector<std::string> sockets = maschinenSocketPfade(*p, "");
    QCOMPARE(sockets, (std::vector<std::string>{steuerSocketPfad("ppdev", 0xDF88), steuerSocketPfad("direct", 0xDF88),
                                                steuerSocketPfad("sim", 0xDF88)}));
    QCOMPARE(maschinenSocketPfade(*p, "direct"), (std::vector<std::string>{steuerSocketPfad("direct", 0xDF88)}));
    TKernSteuerung s;
    TSteuerDienst dienst;
    QVERIFY2(dienst.starten(sockets[2], s, fehler), fehler.c_str());
    s.melden(TKernZustand::Pause, true);
    TSimAnsicht ansicht(nullptr, TMaschinenAnbindung{*p, sockets});
    QCOMPARE(text(ansicht, "Zustand"), QStringLiteral("Pause"));
    QVERIFY(teil<QPushButton>(ansicht, "Halt")->isEnabled());
  }

  // An answer from the socket is not trusted: a field that is missing, of
  // the wrong kind or out of range stays unknown rather than guessed.
  void eineAntwortOhneGueltigeFelderBleibtUnbekannt() {
    QVERIFY(!maschinenStandLesen(nlohmann::json::parse(R"({"ok":false,"error":"x"})")));
    QVERIFY(!maschinenStandLesen(nlohmann::json::parse(R"([1,2])")));
    QVERIFY(!maschinenStandLesen(nlohmann::json::parse(R"({"ok":"yes","state":"running"})")));
    const auto s = maschinenStandLesen(nlohmann::json::parse(
        R"({"ok":true,"active":1,"state":"running","line":-3,"machine_mm":{"X":1,"Y":2},
            "work_mm":{"X":1,"Y":"2","Z":3},"feed_mm_min":"fast","feed_override":250,"rapid_override":50})"));
    QVERIFY(s);
    QVERIFY(!s->aktiv);
    QCOMPARE(s->zustand, std::string("running"));
    QVERIFY(!s->zeile);
    QVERIFY(!s->maschineMm);
    QVERIFY(!s->werkMm);
    QVERIFY(!s->vorschubMmMin);
    QVERIFY(!s->vorschubProzent);
    QCOMPARE(s->eilgangProzent, std::optional<int>(50));
  }
};

QTEST_MAIN(TMaschinenAnsichtTest)
#include "maschinen_ansicht_test.moc"
