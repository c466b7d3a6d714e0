// The window while a move runs: input made meanwhile is dropped, the window
// is drawn, Esc and closing the window stop the move.
//
// The worker meets the window's thread through the scripted counter: at a
// chosen reading it posts events into the window, as the window system does
// while the move runs, and where the test needs the window's answer it waits
// for it (at most 10 s of real time; the counter does not move meanwhile, so
// where the move stands is exact).

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "fenster_sim.h"
#include "lpt_abbruch.h"

using sim::TAchse;

namespace {

constexpr uint16_t kDaten = 0xDF88;
constexpr uint8_t kTakte = kLeitungXTakt.maske() | kLeitungYTakt.maske() | kLeitungZTakt.maske();

// On the worker: waits until the window's thread has done its part.
bool warteBis(const std::function<bool()>& bedingung) {
  const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!bedingung()) {
    if (std::chrono::steady_clock::now() > ende) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Answers on the window's thread during a move: notes the cursor and asks the
// window to repaint; counts the window's paint events.
class TSonde : public QObject {
 public:
  explicit TSonde(QWidget* fenster) : fenster_(fenster) { fenster_->installEventFilter(this); }

  std::atomic<bool> geantwortet{false};
  std::atomic<int> cursor{-1};
  std::atomic<int> gemalt{0};

  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    const QCursor* c = QApplication::overrideCursor();
    cursor = c != nullptr ? c->shape() : -1;
    fenster_->update();
    geantwortet = true;
    return true;
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == fenster_ && e->type() == QEvent::Paint) ++gemalt;
    return false;
  }

 private:
  QWidget* fenster_;
};

// Events made on the window's thread and handed over whole to the worker,
// which posts them.
struct TPost {
  QObject* an;
  QEvent* ereignis;
};

void posten(std::vector<TPost>& posts) {
  for (TPost& p : posts) QCoreApplication::postEvent(p.an, std::exchange(p.ereignis, nullptr));
}

std::vector<TPost> tasten(QObject* an, const std::vector<Qt::Key>& keys) {
  std::vector<TPost> p;
  for (Qt::Key k : keys) {
    QString text;
    if (k >= Qt::Key_0 && k <= Qt::Key_9) text = QChar('0' + (k - Qt::Key_0));
    if (k == Qt::Key_Space) text = QStringLiteral(" ");
    p.push_back({an, new QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier, text)});
    p.push_back({an, new QKeyEvent(QEvent::KeyRelease, k, Qt::NoModifier, text)});
  }
  return p;
}

}  // namespace

class FahrtTest : public QObject {
  Q_OBJECT

  std::optional<TSimUmgebung> sim;
  std::unique_ptr<TMainForm> form;

  // What the worker saw at the reading the test chose.
  std::atomic<bool> abbruchGesehen{false};
  std::array<int64_t, 3> stand{};

  bool oeffnen(const sim::TSimEinstellungen& e = {}) {
    form.reset();
    sim.reset();
    sim.emplace(e);
    form = std::make_unique<TMainForm>(std::vector<std::string>{"ostrel"});
    form->show();
    return QTest::qWaitForWindowActive(form.get());
  }

  // A click where the window system puts it: into the window, at the centre
  // of the control.
  QPoint mitte(QWidget* w) const { return w->mapTo(form.get(), w->rect().center()); }
  void klicken(QWidget* w) { QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, mitte(w)); }
  std::vector<TPost> klicks(QWidget* w, int n) {
    std::vector<TPost> p;
    const QPoint ort = mitte(w);
    for (int i = 0; i < n; ++i) {
      p.push_back({form->windowHandle(), new QMouseEvent(QEvent::MouseButtonPress, ort, form->mapToGlobal(ort),
                                                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier)});
      p.push_back({form->windowHandle(), new QMouseEvent(QEvent::MouseButtonRelease, ort, form->mapToGlobal(ort),
                                                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier)});
    }
    return p;
  }

  // Runs aktion on the worker once, at the bei-th counter reading from now.
  void beiLesung(uint64_t bei, std::function<void()> aktion) {
    const uint64_t ziel = sim->zaehler.lesungen() + bei;
    sim->zaehler.beiLesen = [ziel, aktion = std::move(aktion)](TSkriptZaehler& z) {
      if (z.lesungen() == ziel) aktion();
    };
  }

  // At the bei-th reading the worker posts the events and waits until the
  // window's thread has asked for the abort. Should it never, the worker
  // aborts itself, so that a failing test ends.
  void abbrechenMit(uint64_t bei, std::vector<TPost> posts) {
    abbruchGesehen = false;
    beiLesung(bei, [this, posts = std::move(posts)]() mutable {
      for (TAchse a : sim::alleAchsen) stand[index(a)] = sim->position(a);
      posten(posts);
      abbruchGesehen = warteBis(lptAbbruchAngefordert);
      if (!abbruchGesehen) lptAbbrechen();
    });
  }

  std::vector<TPost> esc() { return tasten(form->windowHandle(), {Qt::Key_Escape}); }

 private slots:
  void init() { QVERIFY(oeffnen()); }
  void cleanup() {
    if (sim) sim->zaehler.beiLesen = nullptr;
    form.reset();
    sim.reset();
    lptAbbruchZuruecksetzen();
  }

  void klicksWaehrendDerFahrtVerfallen() {
    TSonde sonde(form.get());
    std::vector<TPost> posts = klicks(form->VektorfahrtButton, 3);
    posts.push_back({&sonde, new QEvent(QEvent::User)});
    const int gemaltVorher = sonde.gemalt;
    bool beantwortet = false;
    beiLesung(5000, [&] {
      posten(posts);
      beantwortet = warteBis([&] { return sonde.geantwortet && sonde.gemalt > gemaltVorher; });
    });
    klicken(form->VektorfahrtButton);
    QCoreApplication::processEvents();  // nothing left over for later either
    QCOMPARE(sim->position(TAchse::X), 4000);  // one move, not four
    // Meanwhile the loop ran: a posted event arrived, the window was
    // repainted, and the cursor showed busy.
    QVERIFY(beantwortet);
    QCOMPARE(sonde.cursor.load(), int(Qt::WaitCursor));
    QVERIFY(QApplication::overrideCursor() == nullptr);

    sim->zaehler.beiLesen = nullptr;
    klicken(form->VektorfahrtButton);
    QCOMPARE(sim->position(TAchse::X), 5000);
  }

  void tastenWaehrendDerFahrtLandenNicht() {
    form->xAchseEdit->setFocus();
    QCOMPARE(QApplication::focusWidget(), form->xAchseEdit);
    std::vector<TPost> posts =
        tasten(form->windowHandle(), {Qt::Key_5, Qt::Key_5, Qt::Key_Backspace, Qt::Key_Space, Qt::Key_Return});
    beiLesung(5000, [&] { posten(posts); });
    form->VektorfahrtButton->click();
    QCoreApplication::processEvents();
    QCOMPARE(sim->position(TAchse::X), 4000);
    QCOMPARE(form->xAchseEdit->text(), QStringLiteral("1000"));

    // Afterwards typing lands again.
    QTest::keyClick(form->windowHandle(), Qt::Key_5);
    QCOMPARE(form->xAchseEdit->text(), QStringLiteral("10005"));
  }

  void escHaeltAnUndDerNaechsteKlickFaehrt() {
    form->xAchseEdit->setText("2000000");
    form->yAchseEdit->setText("-1000000");
    abbrechenMit(20000, esc());
    klicken(form->VektorfahrtButton);
    QVERIFY(abbruchGesehen);
    QCOMPARE(sim->karte->daten() & kTakte, 0);
    // The cycle in progress ends, nothing after it.
    for (TAchse a : sim::alleAchsen) QVERIFY(std::abs(sim->position(a) - stand[index(a)]) <= 1);
    QVERIFY(sim->position(TAchse::X) > 3000);
    QVERIFY(!lptAbbruchAngefordert());
    QVERIFY(QApplication::overrideCursor() == nullptr);

    sim->zaehler.beiLesen = nullptr;
    const int64_t x = sim->position(TAchse::X);
    form->xAchseEdit->setText("100");
    form->yAchseEdit->setText("0");
    klicken(form->VektorfahrtButton);
    QCOMPARE(sim->position(TAchse::X), x + 100);
  }

  // Esc in every stage of "Referenzfahrt" (Z, X, Y, each with its release,
  // search, back off, pauses and offset): the axis stops where it is and no
  // later stage moves anything.
  void escInJederStufeDerReferenzfahrt() {
    sim::TSimEinstellungen e;
    e.start = {-20, 2000, 1000};  // X pressed: the Z run starts by freeing all axes

    // A run without Esc, labelled by stage: which stop switches are raised,
    // per counter reading of the worker (-1: a reading elsewhere).
    QVERIFY(oeffnen(e));
    std::vector<int> stufe;
    const std::thread::id fensterThread = std::this_thread::get_id();
    sim->zaehler.beiLesen = [&stufe, fensterThread](TSkriptZaehler&) {
      stufe.push_back(std::this_thread::get_id() == fensterThread
                          ? -1
                          : lptFlags.RefStop * 4 + lptFlags.StopBeiRefAktiv * 2 + lptFlags.StopBeiRefInaktiv);
    };
    klicken(form->ReferenzfahrtButton);
    sim->zaehler.beiLesen = nullptr;
    for (TAchse a : sim::alleAchsen) QCOMPARE(sim->position(a), 26);

    std::vector<uint64_t> punkte;
    for (size_t a = 0; a < stufe.size();) {
      size_t b = a;
      while (b < stufe.size() && stufe[b] == stufe[a]) ++b;
      if (stufe[a] >= 0) {
        punkte.push_back((a + b) / 2 + 1);
        // No switch raised: a pause, or the offset and the pause after it.
        if (stufe[a] == 0)
          for (size_t teil : {1u, 9u}) punkte.push_back(a + (b - a) * teil / 10 + 1);
      }
      a = b;
    }
    QVERIFY2(punkte.size() >= 12, qPrintable(QString::number(punkte.size())));

    for (uint64_t bei : punkte) {
      QVERIFY(oeffnen(e));
      abbrechenMit(bei, esc());
      klicken(form->ReferenzfahrtButton);
      QVERIFY2(abbruchGesehen, qPrintable(QString::number(bei)));
      QVERIFY2((sim->karte->daten() & kTakte) == 0, qPrintable(QString::number(bei)));
      for (TAchse a : sim::alleAchsen)
        QVERIFY2(std::abs(sim->position(a) - stand[index(a)]) <= 1,
                 qPrintable(QStringLiteral("reading %1, axis %2").arg(bei).arg(index(a))));
      QVERIFY(lptFlags.RefStop);
      QVERIFY(!lptAbbruchAngefordert());
    }
  }

  void schliessenHaeltAnUndSchliesstDann() {
    form->xAchseEdit->setText("2000000");
    abbrechenMit(20000, {{form->windowHandle(), new QCloseEvent}});
    klicken(form->VektorfahrtButton);
    QVERIFY(abbruchGesehen);
    QCOMPARE(sim->karte->daten() & kTakte, 0);
    QVERIFY(std::abs(sim->position(TAchse::X) - stand[index(TAchse::X)]) <= 1);
    QVERIFY(!form->isVisible());
    uint32_t wert = 0;
    QVERIFY(!GetPortVal(kDaten + 1, &wert, 1));  // closed after the move, by OnClose
  }
};

int fahrtTestsAusfuehren(int argc, char** argv) {
  FahrtTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "fenster_fahrt_test.moc"
