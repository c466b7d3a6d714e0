#pragma once
// ostrel_main: the operator window. One fixed-size window of three panels:
// port and outputs on the left, the vector move on the upper right, the
// reference run on the lower right. Every control is a public member named
// for its purpose and kind; every handler calls straight into the port
// library. A motion command blocks the window until the move is over; while
// it runs the window stays drawn, drops all input and answers only Esc and
// its closing, which stop the move (fahrt_sperre.h).

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bedien_fenster.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TFahrtSperre;
class TGruppe;
class TRadioGruppe;
class TSchaltknopf;
class TTafel;


class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // argumente: the program's whole command line, argv[0] included, as it was
  // given (OnCreate looks for "/TIME" in it). Runs OnCreate.
  explicit TMainForm(std::vector<std::string> argumente, QWidget* parent = nullptr);
  ~TMainForm() override;

  // OnCreate stopped because the port driver or the counter is missing; the
  // message has been shown. The application then ends without showing the
  // window.
  bool StartAbgebrochen() const { return startAbgebrochen_; }
  // Whether one of the window's motion commands is running.
  bool FahrtLaeuft() const;

  // Panel1: port and outputs.
  TTafel* Panel1;
  TRadioGruppe* SchnittstelleRadioGroup;
  QLineEdit* LPTAdrEdit;
  TRadioGruppe* Pin1RadioGroup;
  TRadioGruppe* Pin14RadioGroup;
  TRadioGruppe* Pin16RadioGroup;
  TRadioGruppe* Pin17RadioGroup;

  // Panel2: the vector move.
  TTafel* Panel2;
  TGruppe* GeschwindigkeitGroupBox;
  QLabel* StartfreqEditLabel1;
  QLineEdit* StartfreqEdit;
  QLabel* StartfreqLabel2;
  QLabel* ArbeitsfreqLabel1;
  QLineEdit* ArbeitsfreqEdit;
  QLabel* ArbeitsfreqLabel2;
  QLabel* RampenlaengeLabel1;
  QLineEdit* RampenlaengeEdit;
  QLabel* RampenlaengeLabel2;
  QLabel* xAchseLabel1;
  QLineEdit* xAchseEdit;
  QLabel* xAchseLabel2;
  QLabel* yAchseLabel1;
  QLineEdit* yAchseEdit;
  QLabel* yAchseLabel2;
  QLabel* zAchseLabel1;
  QLineEdit* zAchseEdit;
  QLabel* zAchseLabel2;
  QCheckBox* E1CheckBox;
  QPushButton* VektorfahrtButton;

  // Panel3: the reference run.
  TTafel* Panel3;
  QLabel* RefFreqLabel1;
  QLineEdit* RefFreqEdit;
  QLabel* RefFreqLabel2;
  QLabel* RefOffsetLabel1;
  QLineEdit* RefOffsetEdit;
  QLabel* RefOffsetLabel2;
  QLabel* RefEingangLabel;
  TSchaltknopf* RefEingangSpeedButton;
  TSchaltknopf* RefCommonSpeedButton;
  QPushButton* ReferenzfahrtButton;
  QPushButton* xRefButton;
  QPushButton* yRefButton;
  QPushButton* zRefButton;

  QPushButton* SchliessenButton;

  // Machine mode only (null in step mode): a G-code program, chosen and run
  // through the machine core, below the panels; while it runs, the hold and
  // the overrides act on it (they take no focus, so the keys stay the
  // window's own); the E-stop's state and its reset.
  TTafel* ProgrammPanel = nullptr;
  QLineEdit* ProgrammEdit = nullptr;
  QPushButton* ProgrammWahlButton = nullptr;
  QPushButton* ProgrammButton = nullptr;
  QPushButton* HaltenButton = nullptr;  // "Halten", "Fortsetzen" while held
  QSpinBox* VorschubSpinBox = nullptr;  // feed override, 1-200 %
  QComboBox* EilgangComboBox = nullptr; // rapid override: 25, 50, 100 %
  QPushButton* NotHaltResetButton = nullptr;
  QLabel* ProgrammLabel = nullptr;
  QLabel* NotHaltLabel = nullptr;
  QTimer* NotHaltTimer = nullptr;  // reads the E-stop input while nothing runs

  // Event handlers.
  void OnCreate();
  void OnActivate();
  void OnClose(QCloseEvent* ereignis);
  void SchnittstelleRadioGroupOnClick();
  void Pin1RadioGroupOnClick();
  void Pin14RadioGroupClick();
  void Pin16RadioGroupClick();
  void Pin17RadioGroupClick();
  void VektorfahrtButtonClick();
  void ReferenzfahrtButtonClick();
  void xRefButtonClick();
  void yRefButtonClick();
  void zRefButtonClick();
  void ReferenzClick();
  void SchliessenButtonClick();
  void ProgrammWahlButtonClick();
  void ProgrammButtonClick();
  void HaltenButtonClick();
  void VorschubSpinBoxChange(int prozent);
  void EilgangComboBoxChange(int index);
  void NotHaltResetButtonClick();
  // The controls follow the control block (a hold or an override asked
  // through the socket shows here too).
  void SteuerungZeigen();
  // The E-stop's state: the line, the reset button's enabling.
  void NotHaltZeigen();

 protected:
  bool event(QEvent* ereignis) override;
  void closeEvent(QCloseEvent* ereignis) override;

 private:
  void steuerelementeAnlegen();
  void handlerVerbinden();
  void ausgangSchalten(TRadioGruppe* gruppe, int pin);
  void ReferenzfahrtAchse(char achse);
  // A click handler that starts moves, run under the lock.
  std::function<void()> gesperrt(void (TMainForm::*handler)());

  std::vector<std::string> argumente_;
  std::unique_ptr<TFahrtSperre> fahrtSperre_;
  bool startAbgebrochen_ = false;
  bool zentriert_ = false;  // OnActivate is moving the window
};
