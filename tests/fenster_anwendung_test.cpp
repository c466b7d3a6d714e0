// The application entry: options, the program's exit status, the start that
// ends without a window, the normal run and an escaping exception.

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <stdexcept>

#include "fenster_sim.h"
#include "ostrel_anwendung.h"
#include "ostrel_optionen.h"

namespace {

// Raises an exception from inside the event loop, as a handler might.
class TWerfer : public QObject {
 public:
  // Handles only the plain User event that ausnahmeImLaufWirdGezeigt posts; other events take
  // QObject's normal path.
  bool event(QEvent* e) override {
    // The two escaped bytes are the UTF-8 form of ü, and the hex escape ends there because g is no
    // hex digit. The message box shows the right text only if what() is decoded as UTF-8.
    if (e->type() == QEvent::User) throw std::runtime_error("Ressource nicht verf\xc3\xbcgbar");
    return QObject::event(e);
  }
};

// Notes whether a window named MainForm was ever shown.
class TZeigeWaechter : public QObject {
 public:
  bool gezeigt = false;
  // Installed on qApp, it sees the events of other objects too, hence the check of the name.
  // Returning false lets each event travel on.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->objectName() == QStringLiteral("MainForm")) gezeigt = true;
    return false;
  }
};

// Gives nullptr before the window is shown and again once it is gone; sobaldGezeigt polls for the
// first, ausnahmeImLaufWirdGezeigt checks the second.
QWidget* sichtbaresHauptfenster() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("MainForm") && w->isVisible()) return w;
  return nullptr;
}

// Runs action once the main window is on screen, looking every 5 ms.
void sobaldGezeigt(QObject* kontext, std::function<void(QWidget*)> aktion) {
  // The timer belongs to kontext, so it dies with the test even if no window ever appears. Call
  // this before ostrelAusfuehren, whose event loop makes the timer fire.
  auto* timer = new QTimer(kontext);
  QObject::connect(timer, &QTimer::timeout, kontext, [timer, aktion] {
    if (QWidget* w = sichtbaresHauptfenster()) {
      // Stopped first, or a window still visible at the next tick would get the action a second
      // time.
      timer->stop();
      aktion(w);
    }
  });
  timer->start(5);
}

struct Lauf {
  int status;
  QString aus, err;
};

Lauf programm(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(OSTREL_PROGRAM), args);
  // Status -1 stands for a program that did not start or did not end within 30 s; p's destructor
  // then kills one still running.
  if (!p.waitForFinished(30000)) return {-1, {}, {}};
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

class AnwendungTest : public QObject {
  Q_OBJECT

 private slots:
  void optionen_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fehler");
    QTest::addColumn<int>("treiber");
    QTest::addColumn<int>("simBasis");
    QTest::addColumn<bool>("hilfe");
    const int autom = static_cast<int>(TTreiberArt::Auto);
    const int simul = static_cast<int>(TTreiberArt::Sim);
    QTest::newRow("none") << QStringList{} << QString() << autom << 0xDF88 << false;
    QTest::newRow("sim") << QStringList{"--driver=sim", "--sim-base=0x378"} << QString() << simul << 0x378 << false;
    // Unknown arguments are skipped, and so is "--driver" without "=" and a value: the defaults
    // stay.
    QTest::newRow("others ignored") << QStringList{"/TIME", "-platform", "offscreen", "datei.txt", "--trace=x", "--driver"}
                                    << QString() << autom << 0xDF88 << false;
    QTest::newRow("last wins") << QStringList{"--driver=sim", "--driver=auto"} << QString() << autom << 0xDF88 << false;
    QTest::newRow("help") << QStringList{"--help", "/time"} << QString() << autom << 0xDF88 << true;
    // In the rows that expect an error the last three columns are never compared, since optionen
    // returns right after the text.
    QTest::newRow("bad driver") << QStringList{"/TIME", "--driver=floppy"}
                                << "unknown driver 'floppy' (auto, sim, ppdev or direct)" << autom << 0xDF88 << false;
    QTest::newRow("bad base") << QStringList{"--sim-base=12345"}
                              << "--sim-base needs a hexadecimal port address, not '12345'" << autom << 0xDF88 << false;
    QTest::newRow("bad view") << QStringList{"--sim-view=maybe"} << "--sim-view is yes or no, not 'maybe'" << autom
                              << 0xDF88 << false;
  }
  void optionen() {
    QFETCH(QStringList, args);
    QFETCH(QString, fehler);
    QFETCH(int, treiber);
    QFETCH(int, simBasis);
    QFETCH(bool, hilfe);
    std::vector<std::string> texte;
    for (const QString& a : args) texte.push_back(a.toStdString());
    // The views point into the strings of texte, so they are made only once it is complete: a
    // later push_back could reallocate and leave them dangling.
    const std::vector<std::string_view> sichten(texte.begin(), texte.end());
    TOstrelOptionen o;
    const auto f = ostrelOptionenLesen(sichten, o);
    // No error and an empty text count as the same, so one comparison serves good and bad rows.
    QCOMPARE(QString::fromStdString(f.value_or("")), fehler);
    if (!fehler.isEmpty()) return;
    QCOMPARE(static_cast<int>(o.start.treiber), treiber);
    QCOMPARE(static_cast<int>(o.start.sim.basis), simBasis);
    QCOMPARE(o.hilfe, hilfe);
  }

  void programmLehntFalscheOptionenAbOhneFenster() {
    // No display is needed: the options are read before Qt starts.
    Lauf l = programm({"-platform", "none-such", "--driver=floppy"});
    QCOMPARE(l.status, 2);
    // Compared whole, so any further line on stderr, such as Qt complaining about the platform
    // "none-such", would fail the test.
    QCOMPARE(l.err, QStringLiteral("ostrel: unknown driver 'floppy' (auto, sim, ppdev or direct) (try --help)\n"));
    QCOMPARE(l.aus, QString());

    l = programm({"--help"});
    QCOMPARE(l.status, 0);
    QVERIFY2(l.aus.startsWith("usage: ostrel"), qPrintable(l.aus));
    QVERIFY(l.aus.contains("--driver=auto|sim|ppdev|direct"));
  }

  void signaleSchliessenDasFenster() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      QProcess p;
      p.start(QStringLiteral(OSTREL_PROGRAM), {"-platform", "offscreen", "--driver=sim", "-v"});
      QVERIFY(p.waitForStarted(10000));
      // waitForReadyRead watches only the current read channel, which is stdout by default; the
      // driver line arrives on stderr.
      p.setReadChannel(QProcess::StandardError);
      // The driver line (-v) comes before the window; give the loop a moment to run.
      QByteArray err;
      while (!err.contains("driver sim") && p.waitForReadyRead(10000)) err += p.readAllStandardError();
      QVERIFY2(err.contains("driver sim"), err.constData());
      QTest::qWait(300);
      QCOMPARE(::kill(static_cast<pid_t>(p.processId()), signal), 0);
      QVERIFY(p.waitForFinished(10000));
      err += p.readAllStandardError();
      // A signal left to its default action would give CrashExit; NormalExit shows that the
      // program caught it and ended by itself.
      QCOMPARE(p.exitStatus(), QProcess::NormalExit);
      // For example SIGHUP (1) gives 129, SIGINT (2) 130 and SIGTERM (15) 143.
      QCOMPARE(p.exitCode(), 128 + signal);
      QVERIFY2(err.contains("aborted by SIG"), err.constData());
    }
  }

  // With the card elsewhere, the start's port selection at 0xDF88 opens a
  // warning box and waits in it; the signal closes it and ends the program.
  void signalBeiOffenerMeldung() {
    QProcess p;
    p.start(QStringLiteral(OSTREL_PROGRAM), {"-platform", "offscreen", "--driver=sim", "-v", "--sim-base=0", "--sim-view=no"});
    QVERIFY(p.waitForStarted(10000));
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains("driver sim") && p.waitForReadyRead(10000)) err += p.readAllStandardError();
    QVERIFY2(err.contains("driver sim"), err.constData());
    QTest::qWait(500);
    QCOMPARE(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
    // QVERIFY leaves the function when it fails, so the result is kept and a hanging program
    // killed before the check.
    const bool beendet = p.waitForFinished(10000);
    if (!beendet) p.kill();
    QVERIFY(beendet);
    err += p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + SIGTERM);
    QVERIFY2(err.contains("aborted by SIGTERM; the driver is closed"), err.constData());
  }

  void ohneTreiberEndetOhneFenster() {
    TSimUmgebung sim;
    // With this driver built on nullptr the start must fail: status 1, a single box and no entry
    // in the card's log.
    WinIoSetTreiber(std::make_unique<TSimTreiber>(nullptr));
    TZeigeWaechter waechter;
    qApp->installEventFilter(&waechter);
    const int status = ostrelAusfuehren({"ostrel"});
    qApp->removeEventFilter(&waechter);
    QCOMPARE(status, 1);
    QVERIFY(!waechter.gezeigt);
    QCOMPARE(sim.boxen.size(), size_t{1});
    QCOMPARE(sim.boxen[0].text, QStringLiteral("InitializeWinIo() failed"));
    QVERIFY(sim.karte->protokoll().empty());
  }

  void laufBisZumSchliessen() {
    TSimUmgebung sim;
    QObject kontext;
    QString titel;
    // The title is read inside the action, while the window still exists. The click then closes
    // it, which lets ostrelAusfuehren return.
    sobaldGezeigt(&kontext, [&](QWidget* w) {
      titel = w->windowTitle();
      w->findChild<QPushButton*>(QStringLiteral("SchliessenButton"))->click();
    });
    QCOMPARE(ostrelAusfuehren({"ostrel", "--driver=sim"}), 0);
    QCOMPARE(titel, QStringLiteral("Ostrel  (10.10.09)"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Ostrel"));
    QVERIFY(sim.boxen.empty());
    uint32_t wert = 0;
    // 0xDF89 is the default base 0xDF88 plus 1; the read has to fail once the run is over.
    QVERIFY(!GetPortVal(0xDF89, &wert, 1));  // the driver is closed
  }

  void ausnahmeImLaufWirdGezeigt() {
    TSimUmgebung sim;
    QObject kontext;
    TWerfer werfer;
    // Posted, not sent: the exception is thrown when the event loop delivers the event, after this
    // action has returned. The queue takes ownership of the event, so it must come from new.
    sobaldGezeigt(&kontext, [&](QWidget*) { QCoreApplication::postEvent(&werfer, new QEvent(QEvent::User)); });
    QCOMPARE(ostrelAusfuehren({"ostrel"}), 0);
    QCOMPARE(sim.boxen.size(), size_t{1});
    QCOMPARE(sim.boxen[0].titel, QStringLiteral("Ostrel"));
    QCOMPARE(sim.boxen[0].text, QStringLiteral("Ressource nicht verf\u00fcgbar"));
    QCOMPARE(sim.boxen[0].icon, QMessageBox::Critical);
    // The exception must leave nothing behind: the window is gone and, as after a normal end, the
    // port can't be read.
    QVERIFY(sichtbaresHauptfenster() == nullptr);
    uint32_t wert = 0;
    QVERIFY(!GetPortVal(0xDF89, &wert, 1));
  }
};

// Returns qExec's result, which is 0 when every test passed and otherwise the number of failures.
int anwendungTestsAusfuehren(int argc, char** argv) {
  AnwendungTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "fenster_anwendung_test.moc"
