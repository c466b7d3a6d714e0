// The signal layer on the simulated card: address selection, data bits,
// output pins, debounce, reference logic, the E1 gate and failing reads.

#include <optional>

#include "lpt_adresse.h"
#include "sim_port.h"
#include "skript_zaehler.h"

using sim::TZugriff;

namespace {

constexpr uint16_t kBasis = 0xDF88;
constexpr uint16_t kDaten = kBasis, kStatus = kBasis + 1, kSteuer = kBasis + 2;

// Status byte with the given pins high (bit 7 reads the inverse of pin 11).
uint8_t status(bool p10, bool p11, bool p12, bool p13 = true, bool p15 = true) {
  // Pins 10, 12, 13 and 15 set their bit when high, pin 11 when low. All high gives 0x78; with
  // pins 10 and 13 low it is 0x28.
  return static_cast<uint8_t>((p15 ? 0x08 : 0) | (p13 ? 0x10 : 0) | (p12 ? 0x20 : 0) |
                              (p10 ? 0x40 : 0) | (p11 ? 0 : 0x80));
}

}  // namespace

// Reading stops at the first character that is no hex digit, and a value too long keeps its low 16
// bits: 123456789abcdef becomes 0xCDEF. A bare "0x" counts as the number 0, which differs from no
// number at all; a sign is refused.
TEST(Adresse, LiestWieDasFormatPercentX) {
  struct Fall {
    const char* text;
    std::optional<uint16_t> basis;
  };
  const Fall faelle[] = {
      {"0x378", 0x378},     {"378", 0x378},     {" 0x378", 0x378},  {"\t 378 Rest", 0x378},
      {"0X37A", 0x37A},     {"0xdf88", 0xDF88}, {"DF88", 0xDF88},   {"0xg", 0},
      {"0x", 0},            {"378h", 0x378},    {"123456789abcdef", 0xCDEF},
      {"ffffffffffffffffffffffffffffffff0378", 0x0378},
      {"-378", std::nullopt}, {"+378", std::nullopt}, {"", std::nullopt},
      {"   ", std::nullopt},  {"zz", std::nullopt},   {"x378", std::nullopt},
  };
  for (const Fall& f : faelle) EXPECT_EQ(lptAdresseLesen(f.text), f.basis) << '"' << f.text << '"';
}

// Choosing an address also resets the wiring, the reference stop and the data lines. The test
// first moves them all away from their defaults, since otherwise a missing reset would go
// unnoticed.
TEST_F(SimPort, AdresseSetztRegisterMaskenUndSchalter) {
  lptSetRefEingang(true, true);
  lptSetRefStop(false);
  lptSetDatenBit(0xFF, true);
  // Without this check the zero expected after the address change could be a register that was
  // never set.
  ASSERT_EQ(karte->daten(), 0xFF);

  lptSetAdresse(" 0xDF88");
  EXPECT_EQ(lptDatenPort, kDaten);
  EXPECT_EQ(lptStatusPort, kStatus);
  EXPECT_EQ(lptSteuerPort, kSteuer);
  EXPECT_EQ(lptBitBelegung.xRichtung, 0x01u);
  EXPECT_EQ(lptBitBelegung.xTakt, 0x02u);
  EXPECT_EQ(lptBitBelegung.yRichtung, 0x04u);
  EXPECT_EQ(lptBitBelegung.yTakt, 0x08u);
  EXPECT_EQ(lptBitBelegung.zRichtung, 0x10u);
  EXPECT_EQ(lptBitBelegung.zTakt, 0x20u);
  EXPECT_TRUE(lptFlags.RefStop);
  EXPECT_FALSE(lptFlags.RefGemeinsam);
  EXPECT_FALSE(lptFlags.RefHighAktiv);
  EXPECT_EQ(karte->daten(), 0);
  EXPECT_TRUE(meldungen.empty());
}

// The missing port is reported when the address is chosen. The accesses that follow fail silently,
// so the message count must stay at one.
TEST_F(SimPort, AdresseOhnePortWirdEinmalGesagtUndZugriffeScheitern) {
  lptSetAdresse("0x378");
  EXPECT_EQ(lptDatenPort, 0x378);
  EXPECT_EQ(lptSteuerPort, 0x37A);
  EXPECT_FALSE(lptPortVorhanden());
  ASSERT_EQ(meldungen.size(), 1u);
  EXPECT_EQ(meldungen[0],
            "F E H L E R|Unter der Adresse 0x0378 antwortet kein Parallelport.\n"
            "Die simulierte Karte steht unter 0xDF88.");
  EXPECT_TRUE(lptFlags.RefStop);

  // An empty log afterwards proves that none of the calls below reached the card.
  karte->protokollLeeren();
  lptSetDatenBit(lptBitBelegung.xTakt, true);
  lptSetAusgang(1, 0);
  EXPECT_FALSE(lptGetEingang(kPin13E1));
  uint32_t wert = 0;
  EXPECT_FALSE(GetPortVal(kDaten, &wert, 1));  // the card's own address fails too
  EXPECT_TRUE(karte->protokoll().empty());
  EXPECT_EQ(meldungen.size(), 1u);

  // A valid address brings access back without a new init; E1 then reads high from the simulated
  // machine.
  lptSetAdresse("df88");
  EXPECT_TRUE(lptPortVorhanden());
  EXPECT_TRUE(lptGetEingang(kPin13E1));
}

// A sign in front makes the text as unusable as one without digits, so "-0x378" is not taken as
// 0x378.
TEST_F(SimPort, TextOhneZifferWaehltKeinenPort) {
  for (const char* text : {"zz", "-0x378", ""}) {
    meldungen.clear();
    lptSetAdresse(text);
    EXPECT_FALSE(lptPortVorhanden()) << text;
    ASSERT_EQ(meldungen.size(), 1u) << text;
    EXPECT_NE(meldungen[0].find("keine Portadresse"), std::string::npos);
    uint32_t wert = 0;
    EXPECT_FALSE(GetPortVal(kDaten, &wert, 1));
  }
}

// Each change reads the register first, so the other bits survive: 0x00 becomes 0x02, then 0x12,
// then 0x10. The log pins down the pairs of read and write.
TEST_F(SimPort, DatenBitIstLesenAendernSchreiben) {
  lptSetDatenBit(0x02, true);
  lptSetDatenBit(0x10, true);
  lptSetDatenBit(0x02, false);
  EXPECT_EQ(karte->daten(), 0x10);
  const std::vector<TZugriff> erwartet{
      {TZugriff::Art::Lesen, kDaten, 0x00, true, 0}, {TZugriff::Art::Schreiben, kDaten, 0x02, true, 0},
      {TZugriff::Art::Lesen, kDaten, 0x02, true, 0}, {TZugriff::Art::Schreiben, kDaten, 0x12, true, 0},
      {TZugriff::Art::Lesen, kDaten, 0x12, true, 0}, {TZugriff::Art::Schreiben, kDaten, 0x10, true, 0},
  };
  std::vector<TZugriff> gesehen = karte->protokoll();
  // Only kind, port, value and order matter here, so the times are levelled before comparing.
  for (TZugriff& z : gesehen) z.zeit = 0;
  EXPECT_EQ(gesehen, erwartet);
}

// Reset sets the control bit and set clears it. The port inverts pins 1, 14 and 17, so reset
// leaves them low but pin 16 high.
TEST_F(SimPort, AusgangspinsInBeidenZustaenden) {
  struct Fall {
    int pin;
    uint8_t bit;
    bool pegelBeiReset;  // pin 16 is the one the port does not invert
  };
  const Fall faelle[] = {{1, 0x01, false}, {14, 0x02, false}, {16, 0x04, true}, {17, 0x08, false}};
  for (const Fall& f : faelle) {
    lptSetAusgang(f.pin, 0);
    EXPECT_EQ(karte->steuer() & f.bit, f.bit) << "reset sets the bit of pin " << f.pin;
    EXPECT_EQ(karte->ausgangsPegel(f.pin), f.pegelBeiReset) << f.pin;
    lptSetAusgang(f.pin, 1);
    EXPECT_EQ(karte->steuer() & f.bit, 0) << "set clears the bit of pin " << f.pin;
    EXPECT_EQ(karte->ausgangsPegel(f.pin), !f.pegelBeiReset) << f.pin;
    lptSetAusgang(f.pin, 7);  // any other state is "set" as well
    EXPECT_EQ(karte->steuer() & f.bit, 0) << f.pin;
  }
  // The loop left the four bits cleared, so resetting pin 14 alone must give exactly 0x02.
  lptSetAusgang(14, 0);
  EXPECT_EQ(karte->steuer(), 0x02);

  karte->protokollLeeren();
  // Numbers that name no output pin must cause no access at all, not even the read before a write.
  for (int pin : {0, 2, 15, -1}) lptSetAusgang(pin, 0);
  EXPECT_TRUE(karte->protokoll().empty());
}

// Ten readings decide one input: 8 high count as high, 7 do not. The high readings are scattered
// to show that their number counts and not their order.
TEST_F(SimPort, EntprellungBrauchtAchtVonZehn) {
  struct Fall {
    uint32_t maske;
    uint8_t an, aus;  // status byte where the pin is high / low
  };
  const Fall faelle[] = {
      {kPin15, 0x08, 0x00}, {kPin13E1, 0x10, 0x00}, {kPin12, 0x20, 0x00},
      {kPin10, 0x40, 0x00}, {kPin11, 0x00, 0x80},  // bit 7 reads the inverse of pin 11
  };
  for (const Fall& f : faelle) {
    for (int hoch = 0; hoch <= 10; ++hoch) {
      std::vector<uint8_t> folge(10, f.aus);
      // 7 and 10 share no factor, so i * 7 % 10 hits a new place for each i: three high readings
      // land at 0, 7 and 4.
      for (int i = 0; i < hoch; ++i) folge[static_cast<size_t>(i * 7 % 10)] = f.an;
      karte->statusFolge(folge);
      EXPECT_EQ(lptGetEingang(f.maske), hoch >= 8) << "mask " << f.maske << ", high " << hoch;
    }
  }
  // With 0xFF the bits of pins 12 and 10 are both set, yet their combined mask still reads false:
  // a mask must name one input.
  karte->statusFolge(std::vector<uint8_t>(10, 0xFF));
  EXPECT_FALSE(lptGetEingang(4)) << "a mask of no input counts nothing";
  EXPECT_FALSE(lptGetEingang(kPin12 | kPin10));
}

// The polarity says which level counts as active. With separate inputs and active low, one low pin
// among three is enough; with a common input pins 10 and 12 are ignored, as in the first row,
// where only pin 11 is low.
TEST_F(SimPort, ReferenzeingangJeNachVerdrahtungUndPolaritaet) {
  struct Fall {
    bool gemeinsam, high;
    bool p10, p11, p12;
    bool aktiv;
  };
  const Fall faelle[] = {
      // common input: only pin 11 counts
      {true, false, true, false, true, true},
      {true, false, false, true, false, false},
      {true, true, false, true, false, true},
      {true, true, true, false, true, false},
      // separate inputs: any one of the three counts
      {false, false, true, true, true, false},
      {false, false, false, true, true, true},
      {false, false, true, false, true, true},
      {false, false, true, true, false, true},
      {false, true, false, false, false, false},
      {false, true, true, false, false, true},
      {false, true, false, true, false, true},
      {false, true, false, false, true, true},
  };
  for (const Fall& f : faelle) {
    lptSetRefEingang(f.gemeinsam, f.high);
    // Three inputs at ten readings each use up the 30 bytes exactly, in common wiring too.
    karte->statusFolge(std::vector<uint8_t>(30, status(f.p10, f.p11, f.p12)));
    karte->protokollLeeren();
    EXPECT_EQ(lptRefAktiv(), f.aktiv) << f.gemeinsam << f.high << f.p10 << f.p11 << f.p12;
    EXPECT_EQ(karte->protokoll().size(), 30u) << "always all three inputs";
  }
}

// Switched off, the gate returns without touching the port. Otherwise one round takes 40 status
// reads, ten for E1 and then 30 for the reference input, and it ends when either is active.
TEST_F(SimPort, E1Tor) {
  karte->protokollLeeren();
  lptWarteAufE1(false);
  EXPECT_TRUE(karte->protokoll().empty());

  // E1 low and the reference input inactive for two rounds, then E1 high.
  const uint8_t ruhe = status(true, true, true, false);
  std::vector<uint8_t> folge(2 * 40, ruhe);
  // Ten bytes suffice, because E1 is read first in a round; the remaining 30 reads of round three
  // come from the machine.
  for (int i = 0; i < 10; ++i) folge.push_back(status(true, true, true, true));
  karte->statusFolge(folge);
  lptWarteAufE1(true);
  EXPECT_EQ(karte->protokoll().size(), 3u * 40u);

  // E1 low but the reference input active: the gate opens as well.
  karte->protokollLeeren();
  // Pin 10 low makes the reference input active while E1 stays low, so one round is enough.
  karte->statusFolge(std::vector<uint8_t>(40, status(false, true, true, false)));
  lptWarteAufE1(true);
  EXPECT_EQ(karte->protokoll().size(), 40u);
}

// The limit is checked after a look at the gate, so even a negative one allows a look, and a gate
// that opens in time wins over it.
TEST_F(SimPort, E1TorMitGrenze) {
  struct Fall {
    const char* was;
    int64_t grenze;
    std::vector<uint8_t> folge;  // status reads before the machine answers (E1 low) again
    bool offen;
    uint64_t runden;  // looks at the gate, 40 status reads each
  };
  const uint8_t zu = status(true, true, true, false), e1 = status(true, true, true, true);
  std::vector<uint8_t> spaeter(2 * 40, zu);
  spaeter.insert(spaeter.end(), 10, e1);
  const Fall faelle[] = {
      // The counter advances one tick a reading: round k reads it k ticks
      // after the start, so a limit of 5 gives up in round 6.
      {"closed", 5, {}, false, 6},
      {"a negative limit still looks once", -3, {}, false, 1},
      {"E1 in the third round", 5, spaeter, true, 3},
      {"reference input active", 5, std::vector<uint8_t>(40, status(false, true, true, false)), true, 1},
  };
  for (const Fall& f : faelle) {
    // Once the scripted bytes run out the machine answers, so its E1 must be low or the closed
    // cases would open.
    karte->maschine().setE1(false);
    karte->statusFolge(f.folge);
    karte->protokollLeeren();
    const uint64_t vorher = zaehler.lesungen();
    EXPECT_EQ(lptWarteAufE1Bis(f.grenze), f.offen) << f.was;
    EXPECT_EQ(karte->protokoll().size(), 40 * f.runden) << f.was;
    // One reading marks the start and one follows each closed round. Opening in round three costs
    // 1 + 2 = 3 readings, giving up in round six 1 + 6 = 7.
    EXPECT_EQ(zaehler.lesungen() - vorher, f.offen ? f.runden : f.runden + 1) << f.was;
  }
}

TEST_F(SimPort, FehlgeschlageneLesungLaesstDasSchreibenAus) {
  // This sets control bit 0x01, so a write wrongly made after a failed read would show up as a
  // cleared bit.
  lptSetAusgang(1, 0);
  karte->leseFehlerAlle(true);
  karte->protokollLeeren();
  lptSetDatenBit(0x02, true);
  lptSetAusgang(1, 1);
  EXPECT_EQ(karte->daten(), 0);
  EXPECT_EQ(karte->steuer(), 0x01);
  EXPECT_EQ(schreibwerte(kDaten).size() + schreibwerte(kSteuer).size(), 0u);
  EXPECT_FALSE(lptGetEingang(kPin13E1)) << "with every read failing all inputs read low";
  // Pin 11 is the telling case: a failed read taken as status 0 would make it high, since its bit
  // is inverted.
  EXPECT_FALSE(lptGetEingang(kPin11));

  // Every third read fails: 10 reads, 3 fail, 7 high is not enough.
  karte->leseFehlerAlle(false);
  karte->leseFehlerJedes(3);
  karte->statusFolge(std::vector<uint8_t>(10, 0x10));
  EXPECT_FALSE(lptGetEingang(kPin13E1));
  // Two of ten reads fail now, and the 8 left just reach the threshold.
  karte->leseFehlerJedes(5);
  karte->statusFolge(std::vector<uint8_t>(10, 0x10));
  EXPECT_TRUE(lptGetEingang(kPin13E1));
}

TEST_F(SimPort, TreiberoperationenSindEinByteBreit) {
  // A recognisable start value shows whether a refused read wrote anything, and later whether the
  // upper three bytes are cleared.
  uint32_t wert = 0xDEADBEEF;
  EXPECT_FALSE(GetPortVal(kDaten, &wert, 2));
  EXPECT_FALSE(GetPortVal(kDaten, &wert, 4));
  EXPECT_FALSE(GetPortVal(kDaten, nullptr, 1));
  EXPECT_EQ(wert, 0xDEADBEEF) << "a failed read leaves the value alone";
  EXPECT_FALSE(SetPortVal(kDaten, 1, 2));
  // Of 0x1234 only the low byte goes out; the rest is dropped without an error.
  EXPECT_TRUE(SetPortVal(kDaten, 0x1234, 1));
  EXPECT_EQ(karte->daten(), 0x34);
  EXPECT_TRUE(GetPortVal(kDaten, &wert, 1));
  EXPECT_EQ(wert, 0x34u) << "the byte arrives zero-extended";

  ShutdownWinIo();
  EXPECT_FALSE(GetPortVal(kDaten, &wert, 1));
  EXPECT_FALSE(SetPortVal(kDaten, 0, 1));
}

TEST_F(SimPort, FehlenderTreiberUndZaehlerWerdenGesagt) {
  // The driver from the set-up must be released first, so that the init below starts afresh and
  // meets the missing one.
  lptExit();
  WinIoSetTreiber(nullptr);
  meldungen.clear();
  EXPECT_FALSE(lptInit());
  ASSERT_EQ(meldungen.size(), 1u);
  EXPECT_EQ(meldungen[0], "F E H L E R|InitializeWinIo() failed");

  // A counter with frequency 0 stands for a machine that has none, and the timer init must refuse
  // it.
  TSkriptZaehler ohne(0);
  lptSetZaehler(&ohne);
  meldungen.clear();
  EXPECT_FALSE(lptTimerInit());
  ASSERT_EQ(meldungen.size(), 1u);
  EXPECT_EQ(meldungen[0], "F E H L E R|QueryPerformanceFrequency() failed.\nKein Performance Counter vorhanden!");

  // The scripted counter is local to this test, so it is detached before it goes out of scope. The
  // default one takes its place and counts 1,000,000,000 ticks a second.
  lptSetZaehler(nullptr);
  EXPECT_TRUE(lptTimerInit());
  EXPECT_EQ(lptFrequenz, 1'000'000'000);
}
