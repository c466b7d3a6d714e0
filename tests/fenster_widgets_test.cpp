// The window's own controls: the radio group and the speed button.

#include <QRadioButton>
#include <QTest>

#include "fenster_schrift.h"
#include "widgets/radio_gruppe.h"
#include "widgets/schaltknopf.h"

class WidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  void radioGruppeWahlUndOnClick() {
    QWidget w;
    TRadioGruppe g("Schnittstelle", {"a", "b", "c"}, 1, &w);
    g.setGeometry(16, 12, 121, 77);
    w.show();  // a hidden widget hears of its size only when it is shown
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    int klicks = 0;
    int indexBeimKlick = -2;
    g.OnClick = [&] {
      ++klicks;
      indexBeimKlick = g.ItemIndex();
    };
    QCOMPARE(g.ItemIndex(), -1);

    // Setting the index selects quietly, clamped to -1 .. last.
    const std::pair<int, int> setzen[] = {{1, 1}, {2, 2}, {-1, -1}, {0, 0}, {7, 2}, {-5, -1}};
    for (auto [wert, ergebnis] : setzen) {
      g.SetItemIndex(wert);
      QCOMPARE(g.ItemIndex(), ergebnis);
      for (int i = 0; i < 3; ++i) QCOMPARE(g.Item(i)->isChecked(), i == ergebnis);
    }
    QCOMPARE(klicks, 0);

    // The operator's choice runs OnClick after the index changed, also for
    // the item already chosen.
    QTest::mouseClick(g.Item(1), Qt::LeftButton);
    QCOMPARE(klicks, 1);
    QCOMPARE(indexBeimKlick, 1);
    QTest::mouseClick(g.Item(1), Qt::LeftButton);
    QCOMPARE(klicks, 2);
    QCOMPARE(indexBeimKlick, 1);
    QTest::mouseClick(g.Item(0), Qt::LeftButton);
    QCOMPARE(indexBeimKlick, 0);
    QVERIFY(!g.Item(1)->isChecked());

    // Only the chosen item is a tab stop.
    QCOMPARE(g.Item(0)->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    QCOMPARE(g.Item(1)->focusPolicy() & Qt::TabFocus, 0);
  }

  void radioGruppeMitPfeiltasten() {
    QWidget w;
    TRadioGruppe g("Ausgang (PIN1)", {"reset", "set"}, 2, &w);
    g.setGeometry(16, 96, 121, 41);
    g.SetItemIndex(0);
    int klicks = 0;
    g.OnClick = [&] { ++klicks; };
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    g.Item(0)->setFocus();
    QTest::keyClick(g.Item(0), Qt::Key_Right);
    QCOMPARE(g.ItemIndex(), 1);
    QCOMPARE(klicks, 1);
  }

  // Items fill columns top to bottom, each as high as the space below the
  // caption allows, as the classic radio group spaces them (13 px font).
  void radioGruppeAnordnung_data() {
    QTest::addColumn<int>("spalten");
    QTest::addColumn<QSize>("groesse");
    QTest::addColumn<QList<QRect>>("plaetze");
    QTest::newRow("three rows") << 1 << QSize(121, 77)
                                << QList<QRect>{{8, 15, 111, 19}, {8, 34, 111, 19}, {8, 53, 111, 19}};
    QTest::newRow("two columns") << 2 << QSize(121, 41) << QList<QRect>{{8, 14, 55, 23}, {63, 14, 55, 23}};
    QTest::newRow("two columns, two rows")
        << 2 << QSize(121, 77) << QList<QRect>{{8, 14, 55, 29}, {8, 43, 55, 29}, {63, 14, 55, 29}};
  }
  void radioGruppeAnordnung() {
    QFETCH(int, spalten);
    QFETCH(QSize, groesse);
    QFETCH(QList<QRect>, plaetze);
    QWidget w;
    w.setFont(fensterSchrift());
    QStringList items;
    for (qsizetype i = 0; i < plaetze.size(); ++i) items << QString::number(i);
    TRadioGruppe g("G", items, spalten, &w);
    g.resize(groesse);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(g.fontMetrics().height(), 13);
    for (int i = 0; i < static_cast<int>(plaetze.size()); ++i) QCOMPARE(g.Item(i)->geometry(), plaetze.at(i));
  }

  void schaltknopfGruppen() {
    QWidget w;
    TSchaltknopf a(1, false, &w), b(1, false, &w), anders(2, false, &w), umschalter(3, true, &w),
        gewoehnlich(0, false, &w);
    std::vector<std::string> klicks;
    a.OnClick = [&] { klicks.push_back("a"); };
    umschalter.OnClick = [&] { klicks.push_back(umschalter.Down() ? "um down" : "um up"); };
    gewoehnlich.OnClick = [&] { klicks.push_back("gewoehnlich"); };

    QTest::mouseClick(&a, Qt::LeftButton);
    QVERIFY(a.Down());
    QTest::mouseClick(&a, Qt::LeftButton);
    QVERIFY(a.Down());  // its group may not be all up
    QTest::mouseClick(&anders, Qt::LeftButton);
    QVERIFY(a.Down() && anders.Down());
    QTest::mouseClick(&b, Qt::LeftButton);
    QVERIFY(b.Down() && !a.Down() && anders.Down());
    b.SetDown(false);
    a.SetDown(true);
    QVERIFY(a.Down() && !b.Down());

    QTest::mouseClick(&umschalter, Qt::LeftButton);
    QTest::mouseClick(&umschalter, Qt::LeftButton);
    QTest::mouseClick(&gewoehnlich, Qt::LeftButton);
    QVERIFY(!gewoehnlich.Down());
    gewoehnlich.SetDown(true);
    QVERIFY(!gewoehnlich.Down());
    QCOMPARE(klicks, (std::vector<std::string>{"a", "a", "um down", "um up", "gewoehnlich"}));
    QCOMPARE(a.focusPolicy(), Qt::NoFocus);
  }
};

int widgetsTestsAusfuehren(int argc, char** argv) {
  WidgetsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "fenster_widgets_test.moc"
