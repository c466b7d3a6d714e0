// The window in machine mode: its controls unchanged, the profile's port in
// the address field, its moves and reference runs kept in the position
// store, a soft-limit refusal in the usual warning box.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

#include "fenster_maschine.h"
#include "widgets/radio_gruppe.h"
#include "fenster_sim.h"
#include "lager.h"
#include "maschine.h"
#include "maschinen_kern.h"
#include "profil.h"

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

 private slots:
  void init() {
    ordner = (std::filesystem::temp_directory_path() / ("ostrel_fenster_maschine_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(ordner);
    setenv("XDG_STATE_HOME", ordner.c_str(), 1);
    std::string fehler;
    profil = profilLaden(OSTREL_SOURCE_DIR "/profiles/sim.toml", fehler);
    QVERIFY2(profil, fehler.c_str());
    sim.emplace();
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
  void cleanup() {
    form.reset();
    fensterMaschineSetzen(nullptr);
    kern.reset();
    sim.reset();
    unsetenv("XDG_STATE_HOME");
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
    QCOMPARE(form->height(), 431);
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
};

int fensterMaschineTestsAusfuehren(int argc, char** argv) {
  FensterMaschineTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "fenster_maschine_test.moc"
