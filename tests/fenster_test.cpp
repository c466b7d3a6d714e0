// The operator window on the simulated machine: start-up, every handler down
// to the card, the overlap of the reference buttons, focus order, centring
// and shutdown.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/stat.h>

#include "fenster_schrift.h"
#include "fenster_sim.h"
#include "widgets/radio_gruppe.h"
#include "widgets/schaltknopf.h"
#include "widgets/tafel.h"

using sim::TAchse;

namespace {

// Base of the simulated card's port, where the data lines, clocks included, are written. The log
// helpers and the port checks below rely on it being the address the window picks at start.
constexpr uint16_t kDaten = 0xDF88;
// The control register lies two above the data port, as on any PC parallel port; its low four bits
// drive pins 1, 14, 16 and 17.
constexpr uint16_t kSteuer = 0xDF8A;

// The axes in the order their clock lines first rose, one letter per run of
// steps of the same axis ("ZXY": Z moved, then X, then Y).
std::string achsenfolge(const std::vector<uint8_t>& daten) {
  std::string folge;
  // Starting from 0 makes a clock line that is already high in the first write count as a rise.
  uint8_t alt = 0;
  for (uint8_t w : daten) {
    // Keeps only bits that are high now and were low in the write before: 0x05 after 0x04 gives
    // 0x01. A line held high over several writes therefore counts once.
    const uint8_t steigend = static_cast<uint8_t>(w & ~alt);
    constexpr std::pair<uint8_t, char> kTakte[] = {
        {kLeitungXTakt.maske(), 'X'}, {kLeitungYTakt.maske(), 'Y'}, {kLeitungZTakt.maske(), 'Z'}};
    // Clocks that rise in the same write are taken in table order, X, Y, Z. Since only the last
    // letter is compared, an axis that moves again after another one gets a second letter.
    for (auto [maske, achse] : kTakte)
      if ((steigend & maske) && (folge.empty() || folge.back() != achse)) folge += achse;
    alt = w;
  }
  return folge;
}

// Counter ticks between the first two rising edges of one clock line.
int64_t ersterTaktabstand(const sim::TSimKarte& k, uint8_t takt) {
  // Returns -1 when the line rose fewer than twice, so a move that never happened fails the
  // callers' lower bound of 50 ticks.
  std::vector<int64_t> flanken;
  uint8_t alt = 0;
  for (const sim::TZugriff& z : k.protokoll()) {
    // Skipping must come before alt is updated: a read or a control write taken as a data value
    // would fake or hide an edge.
    if (z.port != kDaten || z.art != sim::TZugriff::Art::Schreiben) continue;
    if ((z.wert & takt) && !(alt & takt)) flanken.push_back(z.zeit);
    alt = z.wert;
  }
  return flanken.size() < 2 ? -1 : flanken[1] - flanken[0];
}

QString gruppenName(QWidget* w) {
  // Inside a radio group the focus sits on a single button, so the parent's name stands for the
  // group and the tab order can be listed by control.
  if (qobject_cast<QRadioButton*>(w) != nullptr) return w->parentWidget()->objectName();
  return w->objectName();
}

}  // namespace

// Each test gets a fresh simulated card and a window on top of it, built by init() and torn down
// by cleanup(). A test clicks or types in the window, then checks three results: the axis
// positions and register writes of the card, the process-wide port settings, and the message boxes
// answered so far. Tests that need a faulty start tear down this pair and build their own.
class FensterTest : public QObject {
  Q_OBJECT

  std::optional<TSimUmgebung> sim;
  // Declared after sim so that it is also destroyed first; the window runs on the driver and
  // counter that sim installs.
  std::unique_ptr<TMainForm> form;

  // The window goes before the environment and comes back after it. Calling this in the middle of
  // a test also empties the write log and puts the axes back to their start positions.
  void oeffnen(const sim::TSimEinstellungen& e = {}) {
    form.reset();
    sim.reset();
    sim.emplace(e);
    form = std::make_unique<TMainForm>(std::vector<std::string>{"ostrel"});
  }

  void klicken(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

 private slots:
  // Qt Test calls init() and cleanup() around every test function, and around every data row too.
  void init() { oeffnen(); }
  void cleanup() {
    form.reset();
    sim.reset();
  }

  void startWerte() {
    QCOMPARE(form->windowTitle(), QStringLiteral("Ostrel  (10.10.09)"));
    QVERIFY(!form->StartAbgebrochen());
    QCOMPARE(form->minimumSize(), QSize(466, 351));
    QCOMPARE(form->maximumSize(), QSize(466, 351));
    const QStringList edits{form->StartfreqEdit->text(), form->ArbeitsfreqEdit->text(),
                            form->RampenlaengeEdit->text(), form->xAchseEdit->text(),
                            form->yAchseEdit->text(), form->zAchseEdit->text(),
                            form->RefFreqEdit->text(), form->RefOffsetEdit->text()};
    QCOMPARE(edits, (QStringList{"400", "1200", "200", "1000", "0", "0", "600", "25"}));
    QCOMPARE(form->LPTAdrEdit->text(), QStringLiteral("0xdf88"));
    QCOMPARE(form->SchnittstelleRadioGroup->ItemIndex(), 2);
    QCOMPARE(form->SchnittstelleRadioGroup->Item(2)->text(), QStringLiteral(" Adr.: "));
    for (TRadioGruppe* g : {form->Pin1RadioGroup, form->Pin14RadioGroup, form->Pin16RadioGroup,
                            form->Pin17RadioGroup})
      QCOMPARE(g->ItemIndex(), 0);
    QCOMPARE(form->RefEingangSpeedButton->text(), QStringLiteral("low-Aktiv"));
    QVERIFY(form->RefEingangSpeedButton->Down());
    QVERIFY(!form->RefCommonSpeedButton->Down());
    // isHidden() is asked because the window has not been shown yet: isVisible() would be false
    // for every control and prove nothing.
    QVERIFY(form->E1CheckBox->isHidden());
    QVERIFY(!form->E1CheckBox->isChecked());

    // The port at 0xDF88, separate inputs, active low, and the four outputs
    // reset one after the other: pin 1, 14, 16, 17.
    QCOMPARE(lptDatenPort, kDaten);
    QVERIFY(lptPortVorhanden());
    QVERIFY(lptFlags.RefStop);
    QVERIFY(!lptFlags.RefGemeinsam);
    QVERIFY(!lptFlags.RefHighAktiv);
    // Each reset sets one more bit and keeps those before: bit 0 for pin 1, then 1, 2 and 3 make
    // 0x01, 0x03, 0x07, 0x0F. Comparing the whole list also rules out any further control write
    // during start-up.
    QCOMPARE(sim->schreibwerte(kSteuer), (std::vector<uint8_t>{0x01, 0x03, 0x07, 0x0F}));
    QVERIFY(sim->boxen.empty());
  }

  // Qt Test pairs this table with the test by the _data suffix and runs the test once per row. The
  // flag tells whether the driver works; where it does, the counter is the part that fails.
  void startOhneTreiberOderZaehler_data() {
    QTest::addColumn<bool>("treiber");
    QTest::addColumn<QString>("meldung");
    QTest::newRow("driver") << false << "InitializeWinIo() failed";
    QTest::newRow("counter") << true << "QueryPerformanceFrequency() failed.\nKein Performance Counter vorhanden!";
  }
  void startOhneTreiberOderZaehler() {
    QFETCH(bool, treiber);
    QFETCH(QString, meldung);
    form.reset();
    sim.reset();
    // A bare environment without a window, so that the fault can be put in place before the
    // constructor runs its start-up.
    sim.emplace();
    TSkriptZaehler ohneFrequenz{0};
    if (!treiber) WinIoSetTreiber(std::make_unique<TSimTreiber>(nullptr));
    if (treiber) lptSetZaehler(&ohneFrequenz);
    form = std::make_unique<TMainForm>(std::vector<std::string>{"ostrel"});
    // Put back before the first check, since a failing check returns at once. The window outlives
    // this function until cleanup(), while ohneFrequenz is a local that would leave a dangling
    // pointer behind.
    lptSetZaehler(&sim->zaehler);

    QVERIFY(form->StartAbgebrochen());
    QCOMPARE(sim->boxen.size(), size_t{1});
    QCOMPARE(sim->boxen[0].titel, QStringLiteral("F E H L E R"));
    QCOMPARE(sim->boxen[0].text, meldung);
    QCOMPARE(sim->boxen[0].icon, QMessageBox::Warning);
    // Nothing of steps 4 to 9: design texts, no port, not a single access.
    QCOMPARE(form->windowTitle(), QStringLiteral("MainForm"));
    QCOMPARE(form->StartfreqEdit->text(), QStringLiteral("200"));
    QCOMPARE(form->RefFreqEdit->text(), QStringLiteral("500"));
    QCOMPARE(form->LPTAdrEdit->text(), QString());
    QCOMPARE(form->SchnittstelleRadioGroup->ItemIndex(), 0);
    QCOMPARE(form->RefEingangSpeedButton->text(), QStringLiteral("highaktiv"));
    QVERIFY(sim->karte->protokoll().empty());
  }

  // "/TIME" in any case stamps the program's folder first thing, before the
  // driver is even tried.
  void zeitSchalterVorDemTreiber() {
    form.reset();
    sim.reset();
    sim.emplace();
    // A driver without a card makes the start fail, which separates the time stamp from everything
    // that comes after it.
    WinIoSetTreiber(std::make_unique<TSimTreiber>(nullptr));
    const std::filesystem::path probe =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "fenster_zeit_probe.txt";
    // The temporary stream closes at the end of this statement, so no later write can change the
    // file's time once it is stamped.
    std::ofstream(probe) << "probe\n";
    form = std::make_unique<TMainForm>(std::vector<std::string>{"ostrel", "/time", "--driver=sim"});
    struct stat st {};
    const int gelesen = stat(probe.c_str(), &st);
    // Removed before the checks, because a failing one returns and would leave the probe in the
    // program's folder.
    std::filesystem::remove(probe);
    QCOMPARE(gelesen, 0);
    QCOMPARE(st.st_mtim.tv_sec, time_t{1255162200});  // 2009-10-10 08:10:00 UTC
    QVERIFY(form->StartAbgebrochen());
  }

  void lpt1NachDerGemeinsamTaste() {
    klicken(form->RefCommonSpeedButton);
    QVERIFY(form->RefCommonSpeedButton->Down());
    QVERIFY(lptFlags.RefGemeinsam);

    // Choosing a port sets both input flags back to separate and active low. No simulated card
    // answers at 0x378, hence the one warning box, but the address is taken over all the same.
    klicken(form->SchnittstelleRadioGroup->Item(0));
    QCOMPARE(lptDatenPort, uint16_t{0x378});
    QVERIFY(!lptFlags.RefGemeinsam);
    QVERIFY(!lptFlags.RefHighAktiv);
    QVERIFY(form->RefCommonSpeedButton->Down());  // the toggle keeps its state
    QCOMPARE(form->RefEingangSpeedButton->text(), QStringLiteral("low-Aktiv"));
    QCOMPARE(sim->boxen.size(), size_t{1});
    QCOMPARE(sim->boxen[0].titel, QStringLiteral("F E H L E R"));
    QVERIFY2(sim->boxen[0].text.contains("0x0378"), qPrintable(sim->boxen[0].text));
  }

  void adresseGiltErstBeiDerWahl() {
    form->LPTAdrEdit->clear();
    // Typing alone must change nothing: the address is read when the third item is clicked.
    QTest::keyClicks(form->LPTAdrEdit, " 0x378 ");
    QCOMPARE(lptDatenPort, kDaten);
    QVERIFY(sim->boxen.empty());

    // Neither 0x278 nor the typed 0x378 has a card, so each choice adds a box and the count
    // reaches two.
    klicken(form->SchnittstelleRadioGroup->Item(1));
    QCOMPARE(lptDatenPort, uint16_t{0x278});
    klicken(form->SchnittstelleRadioGroup->Item(2));
    QCOMPARE(lptDatenPort, uint16_t{0x378});  // the text, trimmed
    QCOMPARE(sim->boxen.size(), size_t{2});

    // Choosing " Adr.: " again applies a newly typed address.
    form->LPTAdrEdit->setText("\t0XDF88\x01");
    klicken(form->SchnittstelleRadioGroup->Item(2));
    QCOMPARE(lptDatenPort, kDaten);
    QVERIFY(lptPortVorhanden());
    QCOMPARE(sim->boxen.size(), size_t{2});

    form->LPTAdrEdit->setText("LPT3");
    klicken(form->SchnittstelleRadioGroup->Item(2));
    QCOMPARE(sim->boxen.size(), size_t{3});
    QVERIFY2(sim->boxen[2].text.contains("keine Portadresse"), qPrintable(sim->boxen[2].text));
  }

  void ausgangsPins() {
    struct Pin {
      TRadioGruppe* gruppe;
      int pin;
      bool resetPegel;  // pin 16 is high when reset, the others low
      // Setting a pin clears its bit, so from 0x0F the register goes to 0x0E, 0x0C, 0x08 and 0x00.
      // The order of the table matters, as each value builds on the clicks before it.
      uint8_t steuerGesetzt;  // control register once this one and those before are set
    };
    const Pin pins[] = {{form->Pin1RadioGroup, 1, false, 0x0E},
                        {form->Pin14RadioGroup, 14, false, 0x0C},
                        {form->Pin16RadioGroup, 16, true, 0x08},
                        {form->Pin17RadioGroup, 17, false, 0x00}};
    for (const Pin& p : pins) {
      QCOMPARE(sim->karte->ausgangsPegel(p.pin), p.resetPegel);
      klicken(p.gruppe->Item(1));
      QCOMPARE(sim->karte->ausgangsPegel(p.pin), !p.resetPegel);
      QCOMPARE(sim->karte->steuer() & 0x0F, p.steuerGesetzt);
    }
    // Resetting pin 16 alone brings back bit 2 and must leave the other three bits clear: 0x00
    // becomes 0x04.
    klicken(form->Pin16RadioGroup->Item(0));
    QCOMPARE(sim->karte->steuer() & 0x0F, 0x04);
    QVERIFY(sim->karte->ausgangsPegel(16));
  }

  void vektorfahrtNachDenEdits() {
    form->StartfreqEdit->setText("2000");
    form->ArbeitsfreqEdit->setText("4000");
    form->RampenlaengeEdit->setText("0");
    form->xAchseEdit->setText("100");
    // The leading number counts, and the blank before it and the word after it are ignored: Y goes
    // from 2000 to 1950.
    form->yAchseEdit->setText(" -50 Schritte");
    form->zAchseEdit->setText("7");
    klicken(form->VektorfahrtButton);
    QCOMPARE(sim->position(TAchse::X), 3100);
    QCOMPARE(sim->position(TAchse::Y), 1950);
    QCOMPARE(sim->position(TAchse::Z), 1007);
    // Without a ramp the whole move runs at the start rate: 2000 steps/s at
    // 100000 ticks/s is 50 ticks a step (plus the cycle's own readings). The
    // working rate in its place would give 25.
    const int64_t abstand = ersterTaktabstand(*sim->karte, kLeitungXTakt.maske());
    QVERIFY2(abstand >= 50 && abstand < 60, qPrintable(QString::number(abstand)));

    // An empty field, a letter and a lone sign all count as 0 steps, so the click moves no axis.
    form->xAchseEdit->clear();
    form->yAchseEdit->setText("Y");
    form->zAchseEdit->setText("-");
    klicken(form->VektorfahrtButton);
    QCOMPARE(sim->position(TAchse::X), 3100);
    QCOMPARE(sim->position(TAchse::Y), 1950);
    QCOMPARE(sim->position(TAchse::Z), 1007);
  }

  void referenzfahrtZDannXDannY() {
    form->RefOffsetEdit->setText("7");
    klicken(form->ReferenzfahrtButton);
    QCOMPARE(achsenfolge(sim->schreibwerte(kDaten)), std::string("ZXY"));
    // Each switch releases at position 1 and the offset of 7 steps is added, so all three axes end
    // at 8 wherever they started.
    for (TAchse a : sim::alleAchsen) QCOMPARE(sim->position(a), 8);
  }

  void referenzfahrtMitDenEdits() {
    form->StartfreqEdit->setText("2000");
    form->RefFreqEdit->setText("4000");
    form->RampenlaengeEdit->setText("0");
    klicken(form->yRefButton);
    QCOMPARE(achsenfolge(sim->schreibwerte(kDaten)), std::string("Y"));
    QCOMPARE(sim->position(TAchse::Y), 26);
    // With a ramp of 0 the run keeps the start rate, 100000 / 2000 = 50 ticks a step; the
    // reference rate of 4000 would give 25.
    const int64_t abstand = ersterTaktabstand(*sim->karte, kLeitungYTakt.maske());
    QVERIFY2(abstand >= 50 && abstand < 60, qPrintable(QString::number(abstand)));
  }

  void zRefGleichDemZTeil() {
    klicken(form->zRefButton);
    const std::vector<uint8_t> nurZ = sim->schreibwerte(kDaten);
    QCOMPARE(achsenfolge(nurZ), std::string("Z"));
    QCOMPARE(sim->position(TAchse::Z), 26);
    QCOMPARE(sim->position(TAchse::X), 3000);

    // A new card, so that the full run starts from the same positions and an empty log; otherwise
    // the two write lists could not be compared.
    oeffnen();
    klicken(form->ReferenzfahrtButton);
    const std::vector<uint8_t> alle = sim->schreibwerte(kDaten);
    // Shows that X and Y follow after Z, and keeps std::equal below from reading past the end of
    // the longer run's list.
    QVERIFY(alle.size() > nurZ.size());
    QVERIFY(std::equal(nurZ.begin(), nurZ.end(), alle.begin()));
  }

  void klickImUeberlappTrifftX() {
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QPoint ueberlapp = form->Panel3->mapTo(form.get(), QPoint(190, 55));
    QCOMPARE(form->childAt(ueberlapp), form->xRefButton);

    // The click goes to the native window, so Qt itself picks the control under the point. Sent to
    // a widget, it would reach that widget whatever covers it.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, ueberlapp);
    QCOMPARE(sim->position(TAchse::X), 26);
    QCOMPARE(sim->position(TAchse::Y), 2000);
    QVERIFY(!form->RefCommonSpeedButton->Down());

    // Below X, Y and Z the toggle takes the click.
    const QPoint darunter = form->Panel3->mapTo(form.get(), QPoint(224, 74));
    QCOMPARE(form->childAt(darunter), form->RefCommonSpeedButton);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, darunter);
    QVERIFY(form->RefCommonSpeedButton->Down());
    QVERIFY(lptFlags.RefGemeinsam);
  }

  void referenzTastenSchalten() {
    // The two toggles act on separate flags: switching one, in either direction, must leave the
    // other as it was.
    klicken(form->RefEingangSpeedButton);
    QCOMPARE(form->RefEingangSpeedButton->text(), QStringLiteral("high-Aktiv"));
    QVERIFY(lptFlags.RefHighAktiv);
    QVERIFY(!lptFlags.RefGemeinsam);
    klicken(form->RefCommonSpeedButton);
    QVERIFY(lptFlags.RefHighAktiv);
    QVERIFY(lptFlags.RefGemeinsam);
    klicken(form->RefEingangSpeedButton);
    QCOMPARE(form->RefEingangSpeedButton->text(), QStringLiteral("low-Aktiv"));
    QVERIFY(!lptFlags.RefHighAktiv);
    QVERIFY(lptFlags.RefGemeinsam);
  }

  void tabReihenfolge() {
    form->show();
    // Keyboard focus is only given out in an active window; without the wait focusWidget() could
    // be null.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->SchnittstelleRadioGroup->Item(2)->setFocus(Qt::TabFocusReason);
    // The first name appears again at the end to prove that Tab wraps round. The two toggle
    // buttons are missing because Tab must pass over them.
    const QStringList erwartet{"SchnittstelleRadioGroup", "LPTAdrEdit", "Pin1RadioGroup", "Pin14RadioGroup",
                               "Pin16RadioGroup", "Pin17RadioGroup", "StartfreqEdit", "ArbeitsfreqEdit",
                               "RampenlaengeEdit", "xAchseEdit", "yAchseEdit", "zAchseEdit",
                               "VektorfahrtButton", "ReferenzfahrtButton", "RefFreqEdit", "RefOffsetEdit",
                               "xRefButton", "yRefButton", "zRefButton", "SchliessenButton",
                               "SchnittstelleRadioGroup"};
    QStringList reihe;
    for (qsizetype i = 0; i < erwartet.size(); ++i) {
      QWidget* f = QApplication::focusWidget();
      QVERIFY(f != nullptr);
      // Noted before the key is pressed, so the list starts with the control focused above and the
      // last Tab goes unrecorded.
      reihe << gruppenName(f);
      QTest::keyClick(f, Qt::Key_Tab);
    }
    QCOMPARE(reihe, erwartet);
  }

  void zentriertBeiJederAktivierung() {
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Two different places show that the window is centred at each activation and not just the
    // first time.
    for (QPoint woanders : {QPoint(0, 0), QPoint(37, 11)}) {
      form->move(woanders);
      QEvent aktiviert(QEvent::WindowActivate);
      QApplication::sendEvent(form.get(), &aktiviert);
      const QRect b = form->screen()->geometry();
      const QRect f = form->frameGeometry();
      // Centred on the whole screen, not the area left by desktop panels, and by the outer frame
      // including the title bar. The halves are integer divisions, so the test must round as the
      // window does.
      QCOMPARE(f.topLeft(), QPoint(b.x() + (b.width() - f.width()) / 2, b.y() + (b.height() - f.height()) / 2));
    }
  }

  void schliessenBeendetDenTreiber() {
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    uint32_t wert = 0;
    // The read has to work first, or its failure after closing would not show that the close
    // button shut the driver down.
    QVERIFY(GetPortVal(kDaten + 1, &wert, 1));
    klicken(form->SchliessenButton);
    QVERIFY(!form->isVisible());
    QVERIFY(!GetPortVal(kDaten + 1, &wert, 1));
  }

  // The window font must be the narrow one the fixed geometry was made for:
  // every caption fits its control and no label runs into its neighbour.
  void schriftUndBeschriftungen() {
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(QFontMetrics(form->font()).height(), 13);

    for (QLabel* l : form->findChildren<QLabel*>()) {
      QVERIFY2(l->parentWidget()->rect().contains(l->geometry()), qPrintable(l->objectName()));
      // Only direct siblings share the label's coordinates, so deeper children are left out.
      // Hidden ones are skipped, as they may lie under a label without being seen.
      for (QWidget* nachbar : l->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (nachbar != l && !nachbar->isHidden())
          QVERIFY2(!l->geometry().intersects(nachbar->geometry()),
                   qPrintable(l->objectName() + " / " + nachbar->objectName()));
    }
    // The 8 pixels are room kept for the button's border on top of the text width.
    for (QPushButton* k : form->findChildren<QPushButton*>())
      QVERIFY2(k->fontMetrics().horizontalAdvance(k->text()) + 8 <= k->width(), qPrintable(k->objectName()));
    const TSchaltknopf* ref = form->RefEingangSpeedButton;
    // This caption changes at run time, so all three texts it can show are measured, not just the
    // current one.
    for (const char* text : {"high-Aktiv", "low-Aktiv", "highaktiv"})
      QVERIFY(ref->fontMetrics().horizontalAdvance(text) + 8 <= ref->width());
    for (TGruppe* g : form->findChildren<TGruppe*>())
      QVERIFY2(8 + g->fontMetrics().horizontalAdvance(g->title()) + 8 <= g->width(), qPrintable(g->objectName()));
    for (QRadioButton* r : form->findChildren<QRadioButton*>()) {
      QStyleOptionButton opt;
      opt.initFrom(r);
      opt.text = r->text();
      // The style says where the text begins after the round indicator; the text width added to
      // that must stay within the button.
      const QRect inhalt = r->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, r);
      QVERIFY2(inhalt.left() + r->fontMetrics().horizontalAdvance(r->text()) <= r->width(), qPrintable(r->text()));
    }
    // The third interface item ends before the address field beside it.
    QRadioButton* adr = form->SchnittstelleRadioGroup->Item(2);
    QStyleOptionButton opt;
    opt.initFrom(adr);
    opt.text = adr->text();
    // Mapped into Panel1 because x() of the address field counts from its parent; both values must
    // share one origin to be compared.
    const int textEnde = adr->mapTo(form->Panel1, adr->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, adr).topLeft()).x() +
                         adr->fontMetrics().horizontalAdvance(adr->text());
    QVERIFY2(textEnde <= form->LPTAdrEdit->x(), qPrintable(QString::number(textEnde)));
  }
};

int fensterTestsAusfuehren(int argc, char** argv) {
  FensterTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "fenster_test.moc"
