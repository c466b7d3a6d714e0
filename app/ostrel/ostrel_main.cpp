/*
 * Builds the operator window, fills it with start values and turns clicks into calls on the port
 * library or, in machine mode, on the machine core. The constructor creates the controls, connects
 * them and then runs OnCreate, which brings up driver and counter before anything touches the
 * port. Handlers that start moves are wrapped by gesperrt and run under the lock; the hold, the
 * overrides and the E-stop reset stay outside it. Number fields are read afresh at each click, so
 * the window keeps no copy of them. SteuerungZeigen and NotHaltZeigen copy state held elsewhere
 * back into the controls.
 */
#include "ostrel_main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>

#include "fahrt_sperre.h"
#include "fenster_maschine.h"
#include "fenster_schrift.h"
#include "fenster_text.h"
#include "kern_steuerung.h"
#include "lpt_meldung.h"
#include "lpt_pins.h"
#include "widgets/gruppe.h"
#include "widgets/radio_gruppe.h"
#include "widgets/schaltknopf.h"
#include "widgets/steuerelemente.h"
#include "widgets/tafel.h"
#include "zeko_lpt.h"
#include "zeko_tools.h"

namespace {

// Reads one number field at the moment of the click. The meaning of odd or empty text is settled
// in fensterZahlLesen, so all number fields of the window follow one rule.
int32_t zahl(const QLineEdit* edit) { return fensterZahlLesen(edit->text().toStdString()); }

}  // namespace

// The order in the body matters: handlerVerbinden dereferences the controls that
// steuerelementeAnlegen creates, and OnCreate writes into them and calls handlers directly. Most
// control pointers have no initialiser, so none may be used before steuerelementeAnlegen has run.
TMainForm::TMainForm(std::vector<std::string> argumente, QWidget* parent)
    : QWidget(parent), argumente_(std::move(argumente)), fahrtSperre_(std::make_unique<TFahrtSperre>(this)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("MainForm"));
  setFont(fensterSchrift());
  setFixedSize(kFensterBreite, kFensterHoehe);
  // Only a first position: OnActivate centres the window as soon as it becomes active.
  move(639, 248);
  steuerelementeAnlegen();
  handlerVerbinden();
  OnCreate();
}

// Defaulted here rather than in the header, because the unique_ptr to TFahrtSperre needs the
// complete type to delete it and the header only forward-declares that class.
TMainForm::~TMainForm() = default;

// Created in tab order: the focus chain follows creation. Where controls
// overlap, the one created later lies on top.
void TMainForm::steuerelementeAnlegen() {
  // The order carries meaning: ausgangSchalten passes the item index on as the output's level, so
  // "reset" must stay item 0 and "set" item 1.
  const QStringList resetSet{QStringLiteral("reset"), QStringLiteral("set")};

  Panel1 = tafelAnlegen(this, "Panel1", {8, 8, 153, 297});
  SchnittstelleRadioGroup = radioGruppeAnlegen(
      Panel1, "SchnittstelleRadioGroup", {16, 12, 121, 77}, QStringLiteral("Schnittstelle"),
      {QStringLiteral(" LPT1 (0x378)"), QStringLiteral(" LPT2 (0x278)"), QStringLiteral(" Adr.: ")}, 1, 0);
  // Lies inside the box of the group above, which spans y 12 to 89 while the field spans 62 to 83.
  // Being created later it is on top and takes the clicks there, although a radio item answers
  // across its whole row.
  LPTAdrEdit = eingabeAnlegen(Panel1, "LPTAdrEdit", {72, 62, 57, 21}, QString());
  Pin1RadioGroup = radioGruppeAnlegen(Panel1, "Pin1RadioGroup", {16, 96, 121, 41},
                                      QStringLiteral("Ausgang (PIN1)"), resetSet, 2, 0);
  Pin14RadioGroup = radioGruppeAnlegen(Panel1, "Pin14RadioGroup", {16, 144, 121, 41},
                                       QStringLiteral("Ausgang (PIN14)"), resetSet, 2, 0);
  Pin16RadioGroup = radioGruppeAnlegen(Panel1, "Pin16RadioGroup", {16, 192, 121, 41},
                                       QStringLiteral("Ausgang (PIN16)"), resetSet, 2, 0);
  Pin17RadioGroup = radioGruppeAnlegen(Panel1, "Pin17RadioGroup", {16, 240, 121, 41},
                                       QStringLiteral("Ausgang (PIN17)"), resetSet, 2, 0);

  Panel2 = tafelAnlegen(this, "Panel2", {176, 8, 281, 201});
  GeschwindigkeitGroupBox = gruppeAnlegen(Panel2, "GeschwindigkeitGroupBox", {24, 8, 233, 105},
                                          QStringLiteral("Geschwindigkeitsparameter"));
  QWidget* g = GeschwindigkeitGroupBox;
  StartfreqEditLabel1 = beschriftungAnlegen(g, "StartfreqEditLabel1", 16, 28, QStringLiteral("Startfreq:"));
  // The numbers given to the edits here are placeholders on a normal start: OnCreate overwrites
  // them, this one with 400. They stay only when OnCreate stops early.
  StartfreqEdit = eingabeAnlegen(g, "StartfreqEdit", {104, 24, 41, 21}, QStringLiteral("200"));
  StartfreqLabel2 = beschriftungAnlegen(g, "StartfreqLabel2", 152, 28, QStringLiteral("Schritte/sec"));
  ArbeitsfreqLabel1 = beschriftungAnlegen(g, "ArbeitsfreqLabel1", 16, 52, QStringLiteral("Arbeitsfreq:"));
  ArbeitsfreqEdit = eingabeAnlegen(g, "ArbeitsfreqEdit", {104, 48, 41, 21}, QStringLiteral("500"));
  ArbeitsfreqLabel2 = beschriftungAnlegen(g, "ArbeitsfreqLabel2", 152, 52, QStringLiteral("Schritte/sec"));
  RampenlaengeLabel1 =
      beschriftungAnlegen(g, "RampenlaengeLabel1", 16, 76, QStringLiteral("Rampenl\u00e4nge:"));
  RampenlaengeEdit = eingabeAnlegen(g, "RampenlaengeEdit", {104, 72, 41, 21}, QStringLiteral("100"));
  RampenlaengeLabel2 = beschriftungAnlegen(g, "RampenlaengeLabel2", 152, 76, QStringLiteral("ms"));
  xAchseLabel1 = beschriftungAnlegen(Panel2, "xAchseLabel1", 24, 128, QStringLiteral("xAchse:"));
  xAchseEdit = eingabeAnlegen(Panel2, "xAchseEdit", {72, 120, 41, 21}, QStringLiteral("1000"));
  xAchseLabel2 = beschriftungAnlegen(Panel2, "xAchseLabel2", 120, 128, QStringLiteral("Schritte"));
  yAchseLabel1 = beschriftungAnlegen(Panel2, "yAchseLabel1", 24, 152, QStringLiteral("yAchse:"));
  yAchseEdit = eingabeAnlegen(Panel2, "yAchseEdit", {72, 144, 41, 21}, QStringLiteral("0"));
  yAchseLabel2 = beschriftungAnlegen(Panel2, "yAchseLabel2", 120, 152, QStringLiteral("Schritte"));
  zAchseLabel1 = beschriftungAnlegen(Panel2, "zAchseLabel1", 24, 176, QStringLiteral("zAchse:"));
  zAchseEdit = eingabeAnlegen(Panel2, "zAchseEdit", {72, 168, 41, 21}, QStringLiteral("0"));
  zAchseLabel2 = beschriftungAnlegen(Panel2, "zAchseLabel2", 120, 176, QStringLiteral("Schritte"));
  // Hidden and unchecked: no command waits for input E1.
  E1CheckBox = ankreuzfeldAnlegen(Panel2, "E1CheckBox", {168, 124, 97, 17},
                                  QStringLiteral("E1-Verkn\u00fcpfung"));
  E1CheckBox->setChecked(false);
  E1CheckBox->hide();
  VektorfahrtButton = knopfAnlegen(Panel2, "VektorfahrtButton", {184, 144, 73, 25}, QStringLiteral("Vektorfahrt"));

  Panel3 = tafelAnlegen(this, "Panel3", {176, 216, 281, 89});
  RefFreqLabel1 = beschriftungAnlegen(Panel3, "RefFreqLabel1", 16, 16, QStringLiteral("RefFreq:"));
  RefFreqLabel2 = beschriftungAnlegen(Panel3, "RefFreqLabel2", 120, 16, QStringLiteral("Schritte/sec"));
  RefOffsetLabel1 = beschriftungAnlegen(Panel3, "RefOffsetLabel1", 16, 40, QStringLiteral("RefOffset:"));
  RefOffsetLabel2 = beschriftungAnlegen(Panel3, "RefOffsetLabel2", 120, 40, QStringLiteral("Schritte"));
  RefEingangLabel = beschriftungAnlegen(Panel3, "RefEingangLabel", 16, 66, QStringLiteral("RefEingang:"));
  // ReferenzClick replaces this caption during OnCreate, so the text shown to the operator comes
  // from there.
  RefEingangSpeedButton = schaltknopfAnlegen(Panel3, "RefEingangSpeedButton", {80, 62, 81, 19},
                                             QStringLiteral("highaktiv"), 2, true);
  RefCommonSpeedButton = schaltknopfAnlegen(Panel3, "RefCommonSpeedButton", {176, 48, 97, 33}, QString(), 1, true);
  ReferenzfahrtButton = knopfAnlegen(Panel3, "ReferenzfahrtButton", {184, 10, 81, 25}, QStringLiteral("Referenzfahrt"));
  RefFreqEdit = eingabeAnlegen(Panel3, "RefFreqEdit", {72, 12, 41, 21}, QStringLiteral("500"));
  RefOffsetEdit = eingabeAnlegen(Panel3, "RefOffsetEdit", {72, 36, 41, 21}, QStringLiteral("25"));
  xRefButton = knopfAnlegen(Panel3, "xRefButton", {184, 38, 25, 25}, QStringLiteral("X"));
  yRefButton = knopfAnlegen(Panel3, "yRefButton", {212, 38, 25, 25}, QStringLiteral("Y"));
  zRefButton = knopfAnlegen(Panel3, "zRefButton", {240, 38, 25, 25}, QStringLiteral("Z"));
  // The common-input toggle lies beneath X, Y and Z, which it frames; in the
  // overlap they take the clicks.
  RefCommonSpeedButton->lower();

  SchliessenButton = knopfAnlegen(this, "SchliessenButton", {264, 316, 113, 25}, QStringLiteral("Schliessen"));

  // In step mode the function ends here and the pointers of the machine controls keep their null
  // from the header. Code that touches those controls must therefore test ProgrammPanel first or
  // be reachable only through them.
  if (fensterMaschine() == nullptr) return;
  // Machine mode: the program panel below, the window that much taller.
  setFixedSize(kFensterBreite, kFensterHoehe + kFensterMaschinenZusatz);
  ProgrammPanel = tafelAnlegen(this, "ProgrammPanel", {8, 351, 450, 122});
  beschriftungAnlegen(ProgrammPanel, "ProgrammEditLabel", 8, 12, QStringLiteral("G-Code:"));
  ProgrammEdit = eingabeAnlegen(ProgrammPanel, "ProgrammEdit", {64, 8, 257, 21}, QString());
  ProgrammWahlButton = knopfAnlegen(ProgrammPanel, "ProgrammWahlButton", {328, 6, 25, 25}, QStringLiteral("..."));
  ProgrammButton = knopfAnlegen(ProgrammPanel, "ProgrammButton", {360, 6, 81, 25}, QStringLiteral("Starten"));
  HaltenButton = knopfAnlegen(ProgrammPanel, "HaltenButton", {8, 38, 81, 25}, QStringLiteral("Halten"));
  // Enabled only between the start and the end of a program, by ProgrammButtonClick.
  HaltenButton->setEnabled(false);
  beschriftungAnlegen(ProgrammPanel, "VorschubSpinBoxLabel", 100, 44, QStringLiteral("Vorschub:"));
  VorschubSpinBox = new QSpinBox(ProgrammPanel);
  VorschubSpinBox->setObjectName(QStringLiteral("VorschubSpinBox"));
  VorschubSpinBox->setGeometry(156, 40, 65, 21);
  VorschubSpinBox->setRange(TKernSteuerung::kVorschubMin, TKernSteuerung::kVorschubMax);
  VorschubSpinBox->setSingleStep(10);
  VorschubSpinBox->setSuffix(QStringLiteral(" %"));
  // A typed value takes effect on Enter, not digit by digit.
  VorschubSpinBox->setKeyboardTracking(false);
  beschriftungAnlegen(ProgrammPanel, "EilgangComboBoxLabel", 232, 44, QStringLiteral("Eilgang:"));
  EilgangComboBox = new QComboBox(ProgrammPanel);
  EilgangComboBox->setObjectName(QStringLiteral("EilgangComboBox"));
  EilgangComboBox->setGeometry(280, 40, 65, 21);
  // Each entry carries its percentage as item data, so the handler and SteuerungZeigen work with
  // the number and not with the position or the text: index 1 yields 50.
  for (int prozent : {25, 50, 100}) EilgangComboBox->addItem(QString::number(prozent) + QStringLiteral(" %"), prozent);
  NotHaltResetButton = knopfAnlegen(ProgrammPanel, "NotHaltResetButton", {360, 38, 81, 25}, QStringLiteral("Reset"));
  // NotHaltZeigen enables it once the E-stop is latched and its input is free again.
  NotHaltResetButton->setEnabled(false);
  // No focus: space and Enter stay with the window's own controls, and Esc
  // with the lock.
  for (QWidget* w : std::initializer_list<QWidget*>{HaltenButton, EilgangComboBox, NotHaltResetButton})
    w->setFocusPolicy(Qt::NoFocus);
  // Unlike the three above, this one needs the keyboard for typed values, but it gets the focus
  // only by a click and not by Tab.
  VorschubSpinBox->setFocusPolicy(Qt::ClickFocus);
  // Two lines: the state and the overrides, a program's note after them.
  ProgrammLabel = beschriftungAnlegen(ProgrammPanel, "ProgrammLabel", 8, 70, QStringLiteral("kein Programm gelaufen"));
  ProgrammLabel->setFixedSize(432, 30);
  ProgrammLabel->setWordWrap(true);
  ProgrammLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  NotHaltLabel = beschriftungAnlegen(ProgrammPanel, "NotHaltLabel", 8, 102, QString());
  NotHaltLabel->setFixedWidth(432);
  NotHaltLabel->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold"));
  // Created stopped; OnCreate starts it only where an E-stop is set up.
  NotHaltTimer = new QTimer(this);
  NotHaltTimer->setObjectName(QStringLiteral("NotHaltTimer"));
  NotHaltTimer->setInterval(100);
  // Must come after the hold button, the spin box and the combo box exist, since it writes to all
  // three. It replaces their initial values with those of the control block.
  SteuerungZeigen();
}

void TMainForm::handlerVerbinden() {
  // The radio groups call OnClick only for the operator's choice, so SetItemIndex elsewhere in the
  // window never switches a port or an output by itself.
  SchnittstelleRadioGroup->OnClick = [this] { SchnittstelleRadioGroupOnClick(); };
  Pin1RadioGroup->OnClick = [this] { Pin1RadioGroupOnClick(); };
  Pin14RadioGroup->OnClick = [this] { Pin14RadioGroupClick(); };
  Pin16RadioGroup->OnClick = [this] { Pin16RadioGroupClick(); };
  Pin17RadioGroup->OnClick = [this] { Pin17RadioGroupClick(); };
  // The functor takes no parameter, so Qt drops the "checked" argument of clicked.
  connect(VektorfahrtButton, &QPushButton::clicked, this, gesperrt(&TMainForm::VektorfahrtButtonClick));
  connect(ReferenzfahrtButton, &QPushButton::clicked, this, gesperrt(&TMainForm::ReferenzfahrtButtonClick));
  connect(xRefButton, &QPushButton::clicked, this, gesperrt(&TMainForm::xRefButtonClick));
  connect(yRefButton, &QPushButton::clicked, this, gesperrt(&TMainForm::yRefButtonClick));
  connect(zRefButton, &QPushButton::clicked, this, gesperrt(&TMainForm::zRefButtonClick));
  RefEingangSpeedButton->OnClick = [this] { ReferenzClick(); };
  RefCommonSpeedButton->OnClick = [this] { ReferenzClick(); };
  // Closing has to work during a move as well, hence no lock around it.
  connect(SchliessenButton, &QPushButton::clicked, this, &TMainForm::SchliessenButtonClick);
  if (ProgrammPanel != nullptr) {
    connect(ProgrammWahlButton, &QPushButton::clicked, this, &TMainForm::ProgrammWahlButtonClick);
    connect(ProgrammButton, &QPushButton::clicked, this, gesperrt(&TMainForm::ProgrammButtonClick));
    // Not under the lock: they act on the program that holds it.
    connect(HaltenButton, &QPushButton::clicked, this, &TMainForm::HaltenButtonClick);
    // Also fires when code calls setValue, which is why SteuerungZeigen blocks the signals of the
    // box. The combo box below needs no such care: activated reports only the user's choice.
    connect(VorschubSpinBox, &QSpinBox::valueChanged, this, &TMainForm::VorschubSpinBoxChange);
    connect(EilgangComboBox, &QComboBox::activated, this, &TMainForm::EilgangComboBoxChange);
    for (QWidget* w : std::initializer_list<QWidget*>{HaltenButton, VorschubSpinBox, EilgangComboBox})
      fahrtSperre_->durchlassen(w);
    // Machine mode: a stop from speed may lose steps, so Esc decelerates first.
    fahrtSperre_->setBremsen(true);
    connect(NotHaltResetButton, &QPushButton::clicked, this, &TMainForm::NotHaltResetButtonClick);
    connect(NotHaltTimer, &QTimer::timeout, this, [this] {
      // Skipped while a move or program holds the lock; ProgrammButtonClick refreshes the display
      // itself once its program has ended.
      if (!FahrtLaeuft()) NotHaltZeigen();
    });
  }
}

// Turns a member function into a callable that hands the real work to the lock. The handler
// pointer is captured by value, so the callable stays valid after this function returns; it also
// captures this, and must not outlive the window.
std::function<void()> TMainForm::gesperrt(void (TMainForm::*handler)()) {
  return [this, handler] { fahrtSperre_->ausfuehren([this, handler] { (this->*handler)(); }); };
}

void TMainForm::OnCreate() {
  // 1. Every "/TIME" on the command line, in any letter case and the program
  // path included, stamps the project files once.
  std::vector<const char*> argv;
  // The pointers borrow the strings' own buffers, so argumente_ must not change until the call
  // below is done.
  for (const std::string& a : argumente_) argv.push_back(a.c_str());
  zekoZeitstempelArgumente(static_cast<int>(argv.size()), argv.data());

  // 2., 3. Without driver or counter the application ends; the library has
  // said why.
  if (!lptInit() || !lptTimerInit()) {
    // If lptInit fails, lptTimerInit is not tried at all. The constructor cannot return a result,
    // so this flag is how its caller learns of the failure. Returning here also keeps every later
    // step, such as the writes to the outputs, from running without a driver.
    startAbgebrochen_ = true;
    QCoreApplication::quit();
    return;
  }

  setWindowTitle(QStringLiteral("Ostrel  (10.10.09)"));
  // The address has to be in the field before the handler runs two lines below, because with item
  // 2 selected the handler reads it from there. SetItemIndex is quiet, so the handler is called by
  // hand.
  LPTAdrEdit->setText(QString::fromStdString(fensterStartAdresse()));
  SchnittstelleRadioGroup->SetItemIndex(2);
  SchnittstelleRadioGroupOnClick();

  StartfreqEdit->setText(QStringLiteral("400"));
  ArbeitsfreqEdit->setText(QStringLiteral("1200"));
  RampenlaengeEdit->setText(QStringLiteral("200"));
  xAchseEdit->setText(QStringLiteral("1000"));
  yAchseEdit->setText(QStringLiteral("0"));
  zAchseEdit->setText(QStringLiteral("0"));
  RefFreqEdit->setText(QStringLiteral("600"));
  RefOffsetEdit->setText(QStringLiteral("25"));

  // Comes after the port has been selected, so that the outputs are cleared at the chosen address.
  for (int pin : kLptAusgangsPins) lptSetAusgang(pin, 0);

  // One call to ReferenzClick after both buttons are set brings caption and library into line with
  // them: the input starts as low-active, the common input as off.
  RefEingangSpeedButton->SetDown(true);
  RefCommonSpeedButton->SetDown(false);
  ReferenzClick();

  if (ProgrammPanel != nullptr) {
    // Shown once at once, so that an E-stop already latched at the start is visible without
    // waiting for the timer, which runs only where an E-stop is set up.
    NotHaltZeigen();
    if (fensterNotHaltLesen().eingerichtet) NotHaltTimer->start();
  }
}

// Centres the window on its screen whenever it becomes the active window. A
// window manager may answer the move with another activation; the guard and
// the check for the target position keep that from going round in circles.
void TMainForm::OnActivate() {
  const QScreen* bildschirm = screen();
  if (zentriert_ || bildschirm == nullptr) return;
  const QRect b = bildschirm->geometry();
  const QRect f = frameGeometry();
  // The screen's own origin is added, so the window stays on its screen when there are several. On
  // a screen 1920 wide that begins at x = 1920, a frame 470 wide goes to 1920 + (1920 - 470) / 2 =
  // 2645. The frame's size is used, title bar and borders included.
  const QPoint ziel(b.x() + (b.width() - f.width()) / 2, b.y() + (b.height() - f.height()) / 2);
  if (f.topLeft() == ziel) return;
  // Covers an activation that arrives inside move; one that arrives later finds the window at its
  // target and returns above.
  zentriert_ = true;
  move(ziel);
  zentriert_ = false;
}

// Reached by the button "Schliessen" and by the window system alike, since both end in closeEvent.
// The close is never refused.
void TMainForm::OnClose(QCloseEvent* ereignis) {
  lptExit();
  ereignis->accept();
}

void TMainForm::SchnittstelleRadioGroupOnClick() {
  // Machine mode: the profile's port only, as on the command line.
  const int wahl = SchnittstelleRadioGroup->ItemIndex();
  const std::string feld = LPTAdrEdit->text().toStdString();
  // Works out the address the choice would lead to before anything is changed, so that a refusal
  // leaves the library's address as it was.
  const std::string gewaehlt = wahl == 0 ? "0x378" : wahl == 1 ? "0x278" : std::string(fensterTextTrimmen(feld));
  if (const auto nein = fensterMaschineAdresseVerweigert(gewaehlt)) {
    lptMeldung(*nein);
    // The quiet setter keeps this from calling the handler again. Only the controls go back to the
    // start address; lptSetAdresse is not called.
    SchnittstelleRadioGroup->SetItemIndex(2);
    LPTAdrEdit->setText(QString::fromStdString(fensterStartAdresse()));
    return;
  }
  switch (wahl) {
    case 0:
      lptSetAdresse("0x378");
      break;
    case 1:
      lptSetAdresse("0x278");
      break;
    case 2: {
      const std::string text = LPTAdrEdit->text().toStdString();
      lptSetAdresse(fensterTextTrimmen(text));
      break;
    }
    default:
      break;
  }
  // Reached only after an accepted choice, with the new address already passed to the library.
  fensterMaschinePortGewaehlt();
}

// Shared by the four output groups. The item index doubles as the level, 0 for reset and 1 for
// set.
void TMainForm::ausgangSchalten(TRadioGruppe* gruppe, int pin) {
  const int item = gruppe->ItemIndex();
  // Only switching on can be refused by the E-stop. For item 0 the question is not even asked, so
  // an output can be switched off at any time. On refusal the group jumps back to "reset" and the
  // pin is not written.
  if (item != 0 && fensterMaschineNotHaltVerweigert()) {
    gruppe->SetItemIndex(0);
    return;
  }
  lptWarteAufE1(E1CheckBox->isChecked());
  lptSetAusgang(pin, item);
}

void TMainForm::Pin1RadioGroupOnClick() { ausgangSchalten(Pin1RadioGroup, 1); }
void TMainForm::Pin14RadioGroupClick() { ausgangSchalten(Pin14RadioGroup, 14); }
void TMainForm::Pin16RadioGroupClick() { ausgangSchalten(Pin16RadioGroup, 16); }
void TMainForm::Pin17RadioGroupClick() { ausgangSchalten(Pin17RadioGroup, 17); }

// The E1 setting is passed on before the start, as for outputs and reference runs. All six fields
// are read first, then the machine core is offered the move; when it returns true the click is
// dealt with and the direct step move must not follow, or the axes would be driven twice.
void TMainForm::VektorfahrtButtonClick() {
  lptWarteAufE1(E1CheckBox->isChecked());
  const int32_t startfreq = zahl(StartfreqEdit);
  const int32_t arbeitsfreq = zahl(ArbeitsfreqEdit);
  const int32_t rampenlaenge = zahl(RampenlaengeEdit);
  const int32_t x = zahl(xAchseEdit);
  const int32_t y = zahl(yAchseEdit);
  const int32_t z = zahl(zAchseEdit);
  if (fensterMaschineVektorfahrt(x, y, z, startfreq, arbeitsfreq, rampenlaenge)) return;
  lptStartVektorfahrt(x, y, z, startfreq, arbeitsfreq, rampenlaenge);
}

// Common path of the single-axis buttons and the full run. The start frequency and ramp come from
// the fields of the vector move, only frequency and offset from the reference panel. The machine
// core gets just the axis, so these fields have no effect when it takes the run.
void TMainForm::ReferenzfahrtAchse(char achse) {
  lptWarteAufE1(E1CheckBox->isChecked());
  const int32_t startfreq = zahl(StartfreqEdit);
  const int32_t reffreq = zahl(RefFreqEdit);
  const int32_t rampenlaenge = zahl(RampenlaengeEdit);
  const int32_t refoffset = zahl(RefOffsetEdit);
  if (fensterMaschineReferenzfahrt(achse)) return;
  lptStartReferenzfahrt(achse, refoffset, startfreq, reffreq, rampenlaenge);
}

// Z is homed first, then X, then Y; each run passes the E1 gate on its own.
void TMainForm::ReferenzfahrtButtonClick() {
  // The three runs share one hold of the lock, because gesperrt wraps the whole handler and not
  // each axis.
  ReferenzfahrtAchse('z');
  ReferenzfahrtAchse('x');
  ReferenzfahrtAchse('y');
}

void TMainForm::xRefButtonClick() { ReferenzfahrtAchse('x'); }
void TMainForm::yRefButtonClick() { ReferenzfahrtAchse('y'); }
void TMainForm::zRefButtonClick() { ReferenzfahrtAchse('Z'); }

// A pressed button means low-active, a released one high-active. Both toggles call this, and both
// settings are sent together each time, so the library never has one without the other.
void TMainForm::ReferenzClick() {
  bool highAktiv = false;
  if (RefEingangSpeedButton->Down()) {
    RefEingangSpeedButton->setText(QStringLiteral("low-Aktiv"));
    highAktiv = false;
  } else {
    RefEingangSpeedButton->setText(QStringLiteral("high-Aktiv"));
    highAktiv = true;
  }
  lptSetRefEingang(RefCommonSpeedButton->Down(), highAktiv);
}

void TMainForm::SchliessenButtonClick() { close(); }

void TMainForm::ProgrammWahlButtonClick() {
  const QString datei = QFileDialog::getOpenFileName(this, QStringLiteral("G-Code-Programm"), ProgrammEdit->text(),
                                                     QStringLiteral("G-Code (*.ngc *.nc *.gcode *.tap);;Alle (*)"));
  // A cancelled dialog returns an empty name; the earlier choice then stays in the field.
  if (!datei.isEmpty()) ProgrammEdit->setText(datei);
}

void TMainForm::ProgrammButtonClick() {
  const std::string datei = ProgrammEdit->text().toStdString();
  // Checked before the hold button is enabled, so this early return leaves nothing to undo.
  if (datei.empty()) {
    ProgrammLabel->setText(QStringLiteral("erst ein Programm w\u00e4hlen"));
    return;
  }
  HaltenButton->setEnabled(true);
  // Returns only when the program is over, so the hold button is enabled exactly for its duration.
  // The first callback puts the program's messages on the label; the second refreshes the controls
  // and then lets the lock wait, which is how a hold or override set elsewhere becomes visible
  // during the run.
  fensterMaschineProgramm(
      datei, [this](const std::string& text) { ProgrammLabel->setText(QString::fromStdString(text)); },
      [this] {
        SteuerungZeigen();
        fahrtSperre_->warten();
      });
  HaltenButton->setEnabled(false);
  // The control block may have changed as the program ended, and the E-stop timer was skipping its
  // readings meanwhile, so both displays are brought up to date here.
  SteuerungZeigen();
  NotHaltZeigen();
}

void TMainForm::HaltenButtonClick() {
  TKernSteuerung& s = fensterSteuerung();
  // The direction of the toggle comes from the control block and not from the caption, so it stays
  // right even if the hold was asked for elsewhere.
  if (s.haltGewuenscht())
    s.fortsetzen();
  else
    s.halten();
  SteuerungZeigen();
}

void TMainForm::VorschubSpinBoxChange(int prozent) { fensterSteuerung().setVorschub(prozent); }

void TMainForm::EilgangComboBoxChange(int index) {
  fensterSteuerung().setEilgang(EilgangComboBox->itemData(index).toInt());
}

// Writes a control only when its value differs, since this runs repeatedly during a program.
void TMainForm::SteuerungZeigen() {
  const TKernSteuerung& s = fensterSteuerung();
  const QString halten = s.haltGewuenscht() ? QStringLiteral("Fortsetzen") : QStringLiteral("Halten");
  if (HaltenButton->text() != halten) HaltenButton->setText(halten);
  // Not while the operator types into it.
  if (!VorschubSpinBox->hasFocus() && VorschubSpinBox->value() != s.vorschubProzent()) {
    // Without the blocker setValue would emit valueChanged and send the value straight back to the
    // control block as if the operator had entered it.
    const QSignalBlocker still(VorschubSpinBox);
    VorschubSpinBox->setValue(s.vorschubProzent());
  }
  // findData gives -1 for a percentage that is not in the list; the box then keeps its present
  // entry.
  const int eilgang = EilgangComboBox->findData(s.eilgangProzent());
  if (eilgang >= 0 && eilgang != EilgangComboBox->currentIndex()) EilgangComboBox->setCurrentIndex(eilgang);
}

// Three cases: not latched gives an empty line and no reset; latched with the input still active
// gives a message but no reset; latched with the input free enables the reset. The output groups
// are set quietly, so this changes the display and writes no pin.
void TMainForm::NotHaltZeigen() {
  const TFensterNotHalt n = fensterNotHaltLesen();
  QString text;
  if (n.verriegelt)
    text = n.eingang ? QStringLiteral("E-stop active \u2013 Eingang noch aktiv")
                     : QStringLiteral("E-stop active \u2013 Eingang frei, Reset hebt es auf");
  if (NotHaltLabel->text() != text) NotHaltLabel->setText(text);
  NotHaltResetButton->setEnabled(n.verriegelt && !n.eingang);
  if (n.verriegelt)
    // Every output is off.
    for (TRadioGruppe* g : {Pin1RadioGroup, Pin14RadioGroup, Pin16RadioGroup, Pin17RadioGroup}) g->SetItemIndex(0);
}

void TMainForm::NotHaltResetButtonClick() {
  // A returned value is the reason for a refusal. The display is refreshed in either case, as the
  // input may have changed since the last reading.
  if (const auto nein = fensterNotHaltZuruecksetzen()) lptMeldung(*nein);
  NotHaltZeigen();
}

bool TMainForm::event(QEvent* ereignis) {
  // Centring comes in addition to Qt's own handling, so the event is still passed on to QWidget.
  if (ereignis->type() == QEvent::WindowActivate) OnActivate();
  return QWidget::event(ereignis);
}

void TMainForm::closeEvent(QCloseEvent* ereignis) { OnClose(ereignis); }

bool TMainForm::FahrtLaeuft() const { return fahrtSperre_->laeuft(); }
