// The window in machine mode: its controls unchanged, the profile's port in
// the address field, its moves and reference runs kept in the position
// store, a soft-limit refusal in the usual warning box; a program's hold,
// overrides and control socket, and the E-stop's latch and reset.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "fenster_maschine.h"
#include "kern_steuerung.h"
#include "widgets/radio_gruppe.h"
#include "fenster_sim.h"
#include "lager.h"
#include "maschine.h"
#include "maschinen_kern.h"
#include "profil.h"
#include "sim_maschine.h"
#include "steuer_dienst.h"

using sim::TAchse;

class FensterMaschineTest : public QObject {
  Q_OBJECT

  std::string ordner;
  std::optional<TProfil> profil;
  std::optional<TSimUmgebung> sim;
  std::unique_ptr<TMaschinenKern> kern;
  std::unique_ptr<TMainForm> form;

  void klicken(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

  TLagerLesung lager() const { return lagerLesen(lagerPfad("sim", 0xDF88), lagerPort("sim", 0xDF88)); }

  // The window anew on the profile as it is now.
  void oeffnen() {
    form.reset();
    fensterMaschineSetzen(nullptr);
    kern.reset();
    auto maschine = std::make_unique<TMaschine>(maschineOeffnen(*profil, "sim"));
    maschine->simPosition = [k = sim->karte.get()] {
      TAchsWerte p{};
      for (TAchse a : sim::alleAchsen) p[sim::index(a)] = k->maschine().position(a);
      return p;
    };
    kern = std::make_unique<TMaschinenKern>(std::move(maschine));
    fensterMaschineSetzen(kern.get());
    form = std::make_unique<TMainForm>(std::vector<std::string>{"ostrel"});
  }

  // A program in the test's folder, its path in the panel.
  void programm(const std::string& text) {
    std::filesystem::create_directories(ordner);
    const std::string datei = ordner + "/p.ngc";
    std::ofstream(datei) << text;
    form->ProgrammEdit->setText(QString::fromStdString(datei));
  }

  // Runs schritt at every turn the running program gives the event loop
  // (every 1 ms of it) until it returns true.
  void beiJedemWarten(QTimer& t, std::function<bool()> schritt) {
    t.setInterval(1);
    QObject::connect(&t, &QTimer::timeout, &t, [&t, schritt] {
      if (schritt()) t.stop();
    });
    t.start();
  }

  // The motion worker waits at X = ab steps from start (on the machine)
  // until bis() holds, so that the window acts mid-move at a known place;
  // erreicht says it is there. At most 30 s, then it goes on (and the test
  // fails on what follows).
  void anhaltenBei(int64_t ab, std::atomic<bool>& erreicht, std::function<bool()> bis) {
    const int64_t start = sim->position(TAchse::X);
    sim->zaehler.beiLesen = [this, ab, start, &erreicht, bis](TSkriptZaehler&) {
      if (erreicht.load() || sim->position(TAchse::X) - start < ab) return;
      erreicht.store(true);
      for (int i = 0; i < 30'000 && !bis(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  }

 private slots:
  void init() {
    ordner = (std::filesystem::temp_directory_path() / ("ostrel_fenster_maschine_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(ordner);
    setenv("XDG_STATE_HOME", ordner.c_str(), 1);
    // The job's control socket in a runtime folder of the test's own.
    const std::string laufzeit = ordner + "/run";
    std::filesystem::create_directories(laufzeit);
    ::chmod(laufzeit.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", laufzeit.c_str(), 1);
    std::string fehler;
    profil = profilLaden(OSTREL_SOURCE_DIR "/profiles/sim.toml", fehler);
    QVERIFY2(profil, fehler.c_str());
    sim.emplace();
    oeffnen();
  }
  void cleanup() {
    if (sim) sim->zaehler.beiLesen = nullptr;
    form.reset();
    fensterMaschineSetzen(nullptr);
    kern.reset();
    sim.reset();
    fensterSteuerung().setVorschub(100);
    fensterSteuerung().setEilgang(100);
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(ordner);
  }

  void moveAndHomingUpdateTheStore() {
    QCOMPARE(form->LPTAdrEdit->text(), QStringLiteral("0xDF88"));
    klicken(form->xRefButton);
    QCOMPARE(sim->position(TAchse::X), 101);  // switch at 0, released at 1, 1 mm offset
    TLagerLesung l = lager();
    QVERIFY(l.bekannt);
    QVERIFY(l.stand.referenziert[0]);
    QCOMPARE(l.stand.schritte[0], int64_t{0});

    form->StartfreqEdit->setText("2000");
    form->ArbeitsfreqEdit->setText("4000");
    form->xAchseEdit->setText("1000");
    form->yAchseEdit->setText("-50");
    form->zAchseEdit->setText("0");
    klicken(form->VektorfahrtButton);
    QCOMPARE(sim->position(TAchse::X), 1101);
    l = lager();
    QCOMPARE(l.stand.schritte[0], int64_t{1000});
    QCOMPARE(l.stand.schritte[1], int64_t{-50});
    QVERIFY(!l.stand.bewegt);
    QCOMPARE(l.stand.simPosition.value()[0], int64_t{1101});
    QVERIFY(sim->boxen.empty());

    // 1000 + 19001 steps pass X's 200 mm: refused in the warning box.
    form->xAchseEdit->setText("19001");
    form->yAchseEdit->setText("0");
    klicken(form->VektorfahrtButton);
    QCOMPARE(sim->position(TAchse::X), 1101);
    QCOMPARE(sim->boxen.size(), size_t{1});
    QCOMPARE(sim->boxen[0].titel, QStringLiteral("F E H L E R"));
    QCOMPARE(sim->boxen[0].text, QStringLiteral("soft limit: X target 200.01 mm is 0.01 mm above travel_max_mm 200 mm"));
    QCOMPARE(lager().stand.schritte[0], int64_t{1000});
  }

  // The port is the profile's, as on the command line: choosing another one
  // is refused in the warning box and the profile's stays selected.
  void anotherPortIsRefused() {
    klicken(form->SchnittstelleRadioGroup->Item(0));
    QCOMPARE(sim->boxen.size(), size_t{1});
    QCOMPARE(sim->boxen[0].text,
             QStringLiteral("in machine mode the profile gives the port: address cannot change it"));
    QCOMPARE(form->SchnittstelleRadioGroup->ItemIndex(), 2);
    QCOMPARE(form->LPTAdrEdit->text(), QStringLiteral("0xDF88"));
    klicken(form->xRefButton);
    QCOMPARE(sim->position(TAchse::X), 101);
    QCOMPARE(sim->boxen.size(), size_t{1});
  }

  // A lost position refuses every move but homing, as on the command line
  // (the same rule of the core): until every axis is homed again.
  void aLostPositionRefusesEveryMoveButHoming() {
    TMaschine& m = kern->maschine();
    m.stand.verloren = true;
    m.stand.referenziert = {};
    m.bekannt = false;
    form->StartfreqEdit->setText("2000");
    form->ArbeitsfreqEdit->setText("4000");
    form->xAchseEdit->setText("100");
    form->yAchseEdit->setText("0");
    form->zAchseEdit->setText("0");
    const int64_t vorher = sim->position(TAchse::X);
    klicken(form->VektorfahrtButton);
    QCOMPARE(sim->position(TAchse::X), vorher);
    QCOMPARE(sim->boxen.size(), size_t{1});
    QCOMPARE(sim->boxen[0].text, QStringLiteral("not homed: home first (the position is unknown)"));

    klicken(form->xRefButton);
    QCOMPARE(sim->position(TAchse::X), 101);
    klicken(form->VektorfahrtButton);
    QCOMPARE(sim->position(TAchse::X), 101);  // Y and Z are still not homed
    QCOMPARE(sim->boxen.size(), size_t{2});

    klicken(form->yRefButton);
    klicken(form->zRefButton);
    klicken(form->VektorfahrtButton);
    QCOMPARE(sim->position(TAchse::X), 201);
    QCOMPARE(sim->boxen.size(), size_t{2});
  }

  // A program runs through the machine core from the window: refused whole
  // while X is not homed (nothing moves), run to its end once it is, with
  // the line and state in the panel and the store following.
  void programRunsThroughTheCore() {
    QVERIFY(form->ProgrammPanel != nullptr);
    QCOMPARE(form->height(), kFensterHoehe + kFensterMaschinenZusatz);
    std::filesystem::create_directories(ordner);
    const std::string datei = ordner + "/p.ngc";
    std::ofstream(datei) << "G21 G90\nG0 X2\nG1 X3 F600\nM3\nG4 P0.01\nM5\nM2\n";
    form->ProgrammEdit->setText(QString::fromStdString(datei));

    const int64_t vorher = sim->position(TAchse::X);
    klicken(form->ProgrammButton);
    QCOMPARE(sim->boxen.size(), size_t{1});
    QCOMPARE(sim->boxen[0].text, QString::fromStdString(datei + ":2:1: not homed: home first"));
    QCOMPARE(form->ProgrammLabel->text(), QStringLiteral("nicht gestartet"));
    QCOMPARE(sim->position(TAchse::X), vorher);

    klicken(form->xRefButton);
    klicken(form->ProgrammButton);
    QCOMPARE(sim->boxen.size(), size_t{1});
    QCOMPARE(form->ProgrammLabel->text(), QStringLiteral("Zeile 7: fertig"));
    QCOMPARE(sim->position(TAchse::X), 401);
    const TLagerLesung l = lager();
    QCOMPARE(l.stand.schritte[0], int64_t{300});
    QVERIFY(!l.stand.bewegt);
  }

  // A click on Halten mid-move holds the program: the motion rests with the
  // exact position in the store; meanwhile the feed override from the spin
  // box and the rapid override from the socket reach the job (and the
  // panel), other buttons stay dead; Fortsetzen ends it where an
  // uninterrupted run ends, with the overrides kept for the next one.
  void holdResumeAndOverridesActOnTheRunningProgram() {
    klicken(form->xRefButton);
    programm("G21 G90 G64\nG1 X40 F3000\nG1 X60\nM2\n");
    const int64_t null = sim->position(TAchse::X);  // X = 0 mm
    QVERIFY(!form->HaltenButton->isEnabled());
    const std::string socket = steuerSocketPfad("sim", 0xDF88);

    std::atomic<bool> erreicht{false};
    anhaltenBei(1500, erreicht, [] { return fensterSteuerung().haltGewuenscht(); });
    int stufe = 0;
    int64_t gehaltenBei = -1, ruhtBei = -2;
    QString knopfImHalt;
    std::optional<TLagerLesung> imHalt;
    QString zeileImHalt;
    TSteuerAntwort status, eilgang;
    QTimer t;
    beiJedemWarten(t, [&] {
      switch (stufe) {
        case 0:
          if (!erreicht.load()) return false;
          klicken(form->HaltenButton);
          stufe = 1;
          return false;
        case 1:
          if (fensterSteuerung().schnappschuss().halt != TKernHalt::Gehalten) return false;
          gehaltenBei = sim->position(TAchse::X);
          imHalt = lager();
          zeileImHalt = form->ProgrammLabel->text();
          klicken(form->zRefButton);  // input of the window's own: dropped
          form->VorschubSpinBox->setValue(80);
          eilgang = steuerFragen(socket, {{"cmd", "override"}, {"kind", "rapid"}, {"percent", 50}});
          status = steuerFragen(socket, {{"cmd", "status"}});
          stufe = 2;
          return false;
        default:
          ruhtBei = sim->position(TAchse::X);
          knopfImHalt = form->HaltenButton->text();
          klicken(form->HaltenButton);
          return true;
      }
    });
    klicken(form->ProgrammButton);
    QCOMPARE(stufe, 2);
    QCOMPARE(ruhtBei, gehaltenBei);  // resting
    QCOMPARE(knopfImHalt, QStringLiteral("Fortsetzen"));
    QVERIFY(imHalt && imHalt->bekannt);
    QVERIFY2(!imHalt->stand.bewegt, "at rest in the store while held");
    QCOMPARE(imHalt->stand.schritte[0], gehaltenBei - null);
    QVERIFY(gehaltenBei - null > 1500 && gehaltenBei - null < 4000);
    QVERIFY2(zeileImHalt.contains(QStringLiteral(": gehalten, ")), qPrintable(zeileImHalt));
    QVERIFY2(eilgang.ok && eilgang.antwort["ok"] == true, eilgang.fehler.c_str());
    QVERIFY2(status.ok, status.fehler.c_str());
    QVERIFY2(status.antwort["hold"] == "held", status.antwort.dump().c_str());
    QVERIFY(status.antwort["feed_override"] == 80);
    QVERIFY(status.antwort["rapid_override"] == 50);

    QCOMPARE(form->ProgrammLabel->text(), QStringLiteral("Zeile 4: fertig"));
    QCOMPARE(sim->position(TAchse::X) - null, int64_t{6000});
    QCOMPARE(lager().stand.schritte[0], int64_t{6000});
    QCOMPARE(lager().stand.schritte[2], int64_t{0});  // Z's homing click came to nothing
    QVERIFY(sim->boxen.empty());
    QVERIFY(!form->HaltenButton->isEnabled());
    QCOMPARE(form->HaltenButton->text(), QStringLiteral("Halten"));
    QCOMPARE(form->VorschubSpinBox->value(), 80);
    QCOMPARE(form->EilgangComboBox->currentText(), QStringLiteral("50 %"));
    QCOMPARE(fensterSteuerung().vorschubProzent(), 80);
    QVERIFY2(!std::filesystem::exists(socket), "the socket lives with the job");
  }

  // Esc mid-move in machine mode decelerates the program along its path:
  // it ends "abgebrochen" a little further on, at rest, X still homed. A
  // second Esc during the deceleration stops at once, and X, cut off at
  // speed, is no longer homed.
  void escDeceleratesAndASecondEscStopsAtOnce() {
    for (const int tasten : {1, 2}) {
      klicken(form->xRefButton);
      programm("G21 G90 G64\nG1 X40 F3000\nG1 X60\nM2\n");
      const int64_t null = sim->position(TAchse::X);
      std::atomic<bool> erreicht{false}, gedrueckt{false};
      anhaltenBei(1500, erreicht, [&] { return gedrueckt.load(); });
      QTimer t;
      beiJedemWarten(t, [&] {
        if (!erreicht.load()) return false;
        for (int i = 0; i < tasten; ++i) QTest::keyClick(form.get(), Qt::Key_Escape);
        gedrueckt.store(true);
        return true;
      });
      klicken(form->ProgrammButton);
      sim->zaehler.beiLesen = nullptr;
      const int64_t weg = sim->position(TAchse::X) - null;
      QVERIFY2(form->ProgrammLabel->text().contains(QStringLiteral("abgebrochen")),
               qPrintable(form->ProgrammLabel->text()));
      const TLagerLesung l = lager();
      QCOMPARE(l.stand.schritte[0], weg);
      QVERIFY(!l.stand.bewegt);
      if (tasten == 1) {
        // 50 mm/s decelerate at 500 mm/s^2 within 2.5 mm (250 steps).
        QVERIFY2(weg > 1600 && weg < 1900, qPrintable(QString::number(weg)));
        QVERIFY2(l.stand.referenziert[0], "decelerated: X stays homed");
      } else {
        QVERIFY2(weg < 1600, qPrintable(QString::number(weg)));
        QVERIFY2(!l.stand.referenziert[0], "stopped at speed: X is no longer homed");
      }
      QVERIFY(sim->boxen.empty());
    }
  }

  // The E-stop input: found active while nothing runs, it latches (the
  // outputs off), the panel says so and Starten is refused; Reset is
  // offered once the input is released and clears the latch. Tripped
  // during a program, it ends it and leaves the axes lost.
  void eStopRefusesTheStartUntilReleasedAndReset() {
    profil->notHalt = {15, false};
    oeffnen();
    QVERIFY(form->NotHaltTimer->isActive());
    klicken(form->xRefButton);
    klicken(form->Pin1RadioGroup->Item(1));
    QCOMPARE(form->NotHaltLabel->text(), QString());
    programm("G21 G90\nG1 X10 F600\nM2\n");
    const int64_t null = sim->position(TAchse::X);

    sim->karte->maschine().setVonHand(sim::THandeingabe::Pin15, true);
    form->NotHaltZeigen();  // what the timer does every 100 ms
    QVERIFY2(form->NotHaltLabel->text().startsWith(QStringLiteral("E-stop active")),
             qPrintable(form->NotHaltLabel->text()));
    QVERIFY(!form->NotHaltResetButton->isEnabled());
    QCOMPARE(form->Pin1RadioGroup->ItemIndex(), 0);
    QVERIFY(lager().stand.notHalt);
    QVERIFY2(lager().stand.referenziert[0], "nothing moved: X stays homed");
    klicken(form->ProgrammButton);
    QCOMPARE(sim->boxen.size(), size_t{1});
    QCOMPARE(sim->boxen[0].text, QString::fromLatin1(kFensterNotHaltText));
    QCOMPARE(form->ProgrammLabel->text(), QStringLiteral("nicht gestartet: E-stop active"));
    klicken(form->VektorfahrtButton);
    QCOMPARE(sim->boxen.size(), size_t{2});
    QCOMPARE(sim->position(TAchse::X), null);

    sim->karte->maschine().setVonHand(sim::THandeingabe::Pin15, false);
    form->NotHaltZeigen();
    QVERIFY(form->NotHaltLabel->text().startsWith(QStringLiteral("E-stop active")));
    QVERIFY(form->NotHaltResetButton->isEnabled());
    klicken(form->NotHaltResetButton);
    QCOMPARE(form->NotHaltLabel->text(), QString());
    QVERIFY(!form->NotHaltResetButton->isEnabled());
    QVERIFY(!lager().stand.notHalt);
    QCOMPARE(sim->boxen.size(), size_t{2});

    // Pressed 3 mm into the move.
    const int64_t start = sim->position(TAchse::X);
    sim->zaehler.beiLesen = [this, start](TSkriptZaehler&) {
      if (sim->position(TAchse::X) - start >= 300) sim->karte->maschine().setVonHand(sim::THandeingabe::Pin15, true);
    };
    klicken(form->ProgrammButton);
    sim->zaehler.beiLesen = nullptr;
    QCOMPARE(sim->boxen.size(), size_t{3});
    QCOMPARE(sim->boxen[2].text, QString::fromLatin1(kFensterNotHaltText));
    QVERIFY(form->NotHaltLabel->text().startsWith(QStringLiteral("E-stop active")));
    const TLagerLesung l = lager();
    QVERIFY(l.stand.notHalt);
    QVERIFY2(!l.stand.referenziert[0], "stopped dead in motion: X is lost");
    QVERIFY(sim->position(TAchse::X) - start < 1000);
  }
};

int fensterMaschineTestsAusfuehren(int argc, char** argv) {
  FensterMaschineTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "fenster_maschine_test.moc"
