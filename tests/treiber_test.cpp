// The real back ends as far as they need no kernel: the kernel's port list
// read from a /proc tree, ppdev's refusals, the direct back end's rules over
// a fake processor, and the choice of "auto".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lpt_meldung.h"
#include "lpt_treiber.h"
#include "treiber_direkt.h"
#include "treiber_fakes.h"
#include "treiber_ppdev.h"
#include "treiber_wahl.h"
#include "zeko_lpt.h"

namespace {

// Each test builds a temporary tree of port entries and device nodes, and for direct access a set
// of fake registers, hands them to a back end and compares both the result and the exact reason
// text. The direct tests together fix an order: a bad address or an unclaimable node is refused
// before a grant is requested, and the registers are probed only under a grant. The last two tests
// install the driver globally, so they must remove it again before the fakes it refers to go out
// of scope.
bool enthaelt(const std::string& text, const std::string& teil) {
  return text.find(teil) != std::string::npos;
}

}  // namespace

// The base-addr texts are decimal: 888 is 0x378, 57224 is 0xDF88 and 632 is 0x278. Of the eight
// entries three survive, since an entry needs both a number after "parport" and a base that fits
// 16 bits.
TEST(Geraete, AdresseZuGeraetAusProc) {
  SystemBaum s;
  s.port("parport0", "888\t1912\n");  // 0x378 on a PC, with its high base
  s.port("parport1", "57224 0\n");    // 0xDF88, a card in a slot
  s.port("parport10", "632\n");       // 0x278, no high base given
  s.port("parport2", "-1 -1\n");      // no I/O address
  s.port("parport3", "70000 0\n");    // memory mapped: no I/O address
  s.port("parport4", "zz\n");
  // This entry and the next carry a valid base, so only their names can keep them out of the list.
  s.port("parportX", "888 0\n");
  s.port("default", "888 0\n");
  s.knoten("parport0");
  s.knoten("parport10");

  const std::vector<TParportGeraet> g = lptParportGeraete(s.wurzeln());
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].nummer, 0);
  EXPECT_EQ(g[0].basis, 0x378);
  EXPECT_EQ(g[0].knoten, s.pfad("dev/parport0"));
  EXPECT_TRUE(g[0].knotenDa);
  EXPECT_EQ(g[1].nummer, 1);
  EXPECT_EQ(g[1].basis, 0xDF88);
  EXPECT_FALSE(g[1].knotenDa) << "no node: ppdev not loaded";
  EXPECT_EQ(g[2].nummer, 10) << "sorted by number, not by name";
  EXPECT_EQ(g[2].basis, 0x278);

  // The result points into the vector that was passed in, so it is valid only as long as that
  // vector is unchanged.
  EXPECT_EQ(lptGeraetBei(g, 0xDF88), &g[1]);
  EXPECT_EQ(lptGeraetBei(g, 0x379), nullptr) << "only the base maps";
  EXPECT_EQ(lptGeraeteListe(g, "at"), s.pfad("dev/parport0") + " at 0x0378, " + s.pfad("dev/parport1") +
                                          " at 0xDF88, " + s.pfad("dev/parport10") + " at 0x0278");

  // A tree without entries and roots that do not exist both give an empty list, not an error.
  SystemBaum leer;
  EXPECT_TRUE(lptParportGeraete(leer.wurzeln()).empty());
  EXPECT_TRUE(lptParportGeraete({"/nicht/da", "/nicht/da"}).empty());
}

// Start reasons are in English, selection reasons in German. Starting needs at least one listed
// port with a node: parport0 alone fails, and adding parport1 with its node is enough although
// parport0 still has none.
TEST(Ppdev, StartUndAuswahlSagenWarumNicht) {
  SystemBaum s;
  TPpdevTreiber ohnePorts(s.wurzeln());
  std::string grund;
  EXPECT_FALSE(ohnePorts.starten(grund));
  EXPECT_EQ(grund, "no parallel port known to the kernel (/dev/parport*)");

  s.port("parport0", "888 0");
  TPpdevTreiber ohneKnoten(s.wurzeln());
  EXPECT_FALSE(ohneKnoten.starten(grund));
  EXPECT_TRUE(enthaelt(grund, "is the ppdev module loaded?")) << grund;

  s.port("parport1", "632 0");
  s.knoten("parport1");
  TPpdevTreiber t(s.wurzeln());
  ASSERT_TRUE(t.starten(grund)) << grund;

  struct Fall {
    uint16_t basis;
    std::string grund;
  };
  // One case for each stage of refusal: a base no entry has, an entry without a node, and a node
  // that exists but is a plain file.
  const Fall faelle[] = {
      {0xDF88, "Die Parallelports des Systems: " + s.pfad("dev/parport0") + " bei 0x0378, " +
                   s.pfad("dev/parport1") + " bei 0x0278."},
      {0x378, s.pfad("dev/parport0") + " fehlt (ist das Modul ppdev geladen?)"},
      {0x278, s.pfad("dev/parport1") + " ist kein ppdev-Gerät"},
  };
  for (const Fall& f : faelle) {
    // Emptied so that the text compared below can only come from this call.
    grund.clear();
    EXPECT_FALSE(t.waehleBasis(f.basis, grund));
    EXPECT_EQ(grund, f.grund);
    uint8_t wert = 0;
    // A refused selection leaves no base behind, so even the address just asked for can be neither
    // read nor written.
    EXPECT_FALSE(t.lesen(f.basis, wert));
    EXPECT_FALSE(t.schreiben(f.basis, 0));
  }
}

TEST(Direkt, KleineUndUeberlaufendeBasenWieFehlenderPort) {
  struct Fall {
    uint16_t basis;
    bool angenommen;
  };
  // Both edges of the accepted range: 0x0100 is the lowest base, and 0xFFFD the highest, because
  // its third register is 0xFFFF. From 0xFFFE the third would be 0x10000, which no longer fits 16
  // bits.
  const Fall faelle[] = {{0x0000, false}, {0x0080, false}, {0x00FF, false}, {0x0100, true},
                         {0x0378, true},  {0xFFFD, true},  {0xFFFE, false}, {0xFFFF, false}};
  for (const Fall& f : faelle) {
    SystemBaum s;
    FakePorts ports;
    // With a register that does not read 0xFF, the probe for missing hardware cannot be what
    // refuses a base; only its address can. For 0xFFFF the cast wraps to port 0x0000.
    ports.setzen(static_cast<uint16_t>(f.basis + 1), 0x78);  // something answers
    TDirektTreiber t(ports, s.wurzeln());
    std::string grund;
    EXPECT_EQ(t.waehleBasis(f.basis, grund), f.angenommen) << std::hex << f.basis << ": " << grund;
    if (!f.angenommen) {
      EXPECT_EQ(ports.anfragen(std::this_thread::get_id()), 0) << "refused before any grant";
      EXPECT_FALSE(grund.empty());
    }
  }

  SystemBaum s;
  FakePorts ports;
  TDirektTreiber t(ports, s.wurzeln());
  std::string grund;
  t.waehleBasis(0x80, grund);
  EXPECT_EQ(grund, "0x0080 liegt unter 0x0100, bei den Bausteinen des Systems; dort ist nie ein Parallelport.");
}

TEST(Direkt, ZugriffNurAufDieDreiRegisterMitErlaubnis) {
  SystemBaum s;
  FakePorts ports;
  ports.setzen(0x379, 0xD8);
  TDirektTreiber t(ports, s.wurzeln());
  std::string grund;
  ASSERT_TRUE(t.starten(grund));
  ASSERT_TRUE(t.waehleBasis(0x378, grund)) << grund;
  // The whole set is compared, so a port left granted by the start or the selection would fail
  // here too.
  EXPECT_EQ(ports.erlaubt(std::this_thread::get_id()), (std::set<uint16_t>{0x378, 0x379, 0x37A}));

  uint8_t wert = 0;
  EXPECT_TRUE(t.schreiben(0x378, 0x5A));
  EXPECT_TRUE(t.lesen(0x378, wert));
  EXPECT_EQ(wert, 0x5A);
  EXPECT_TRUE(t.lesen(0x379, wert));
  EXPECT_EQ(wert, 0xD8);
  EXPECT_TRUE(t.schreiben(0x37A, 0x0C));
  EXPECT_FALSE(t.schreiben(0x379, 0)) << "the status register is read-only";
  // One port below and one above the three registers. The thread holds no grant for either, so an
  // access that got through would show up in the violation count at the end.
  EXPECT_FALSE(t.lesen(0x377, wert));
  EXPECT_FALSE(t.lesen(0x37B, wert));

  t.keineBasis();
  EXPECT_FALSE(t.lesen(0x378, wert));
  EXPECT_TRUE(ports.erlaubt(std::this_thread::get_id()).empty()) << "the grant is dropped with the base";

  // A second selection moves the grant.
  ports.setzen(0x279, 0xD8);
  ASSERT_TRUE(t.waehleBasis(0x378, grund));
  // Selected without keineBasis in between: the selection itself has to give back 0x378 to 0x37A.
  // Register 0x279 was set first, as otherwise all three would read 0xFF and the base would be
  // refused.
  ASSERT_TRUE(t.waehleBasis(0x278, grund));
  EXPECT_EQ(ports.erlaubt(std::this_thread::get_id()), (std::set<uint16_t>{0x278, 0x279, 0x27A}));
  EXPECT_EQ(ports.verstoesse(), 0);
}

TEST(Direkt, OhneErlaubnisOderOhneHardwareKeinPort) {
  SystemBaum s;
  FakePorts ports;
  // The register answers, so the refusal of 0x378 can come only from the failing grant.
  ports.setzen(0x378, 0);
  ports.fehler = EPERM;
  TDirektTreiber t(ports, s.wurzeln());
  std::string grund;
  EXPECT_FALSE(t.starten(grund));
  EXPECT_EQ(grund, "port I/O not permitted (ioperm: Operation not permitted; needs root or CAP_SYS_RAWIO)");
  EXPECT_FALSE(t.waehleBasis(0x378, grund));
  EXPECT_EQ(grund, "Portzugriff auf 0x0378 nicht erlaubt (ioperm: Operation not permitted; nur für root "
                   "oder mit CAP_SYS_RAWIO)");
  uint8_t wert = 0;
  EXPECT_FALSE(t.lesen(0x378, wert));

  // The same driver object goes on once grants succeed, so an earlier refusal is not remembered.
  // Nothing is set at 0x278, and the grant taken for the probe must be returned after the refusal.
  ports.fehler = 0;
  EXPECT_FALSE(t.waehleBasis(0x278, grund)) << "an open bus reads 0xFF everywhere";
  EXPECT_EQ(grund, "Alle drei Register ab 0x0278 lesen 0xFF: dort antwortet keine Hardware.");
  EXPECT_FALSE(t.lesen(0x278, wert));
  EXPECT_TRUE(ports.erlaubt(std::this_thread::get_id()).empty());
  EXPECT_EQ(ports.verstoesse(), 0);
}

TEST(Direkt, BeanspruchtDenPortDesKernels) {
  // Where the kernel drives the port, direct claims it through ppdev first;
  // a node that cannot be claimed refuses the base.
  SystemBaum s;
  s.port("parport0", "888 0");
  s.knoten("parport0");
  s.port("parport1", "632 0");  // no node: nothing to claim
  FakePorts ports;
  // Both bases answer, which leaves the claim as the only difference between them.
  ports.setzen(0x378, 0);
  ports.setzen(0x278, 0);
  TDirektTreiber t(ports, s.wurzeln());
  std::string grund;
  EXPECT_FALSE(t.waehleBasis(0x378, grund));
  EXPECT_EQ(grund, s.pfad("dev/parport0") + " ist kein ppdev-Gerät");
  // The claim comes before the grant: when it fails, ioperm is not even asked.
  EXPECT_EQ(ports.anfragen(std::this_thread::get_id()), 0);
  // Unlike the ppdev back end, direct accepts a listed port whose node is missing.
  EXPECT_TRUE(t.waehleBasis(0x278, grund)) << grund;
}

TEST(Direkt, PortAdresseUnter0x100MeldetLptSetAdresse) {
  SystemBaum s;
  FakePorts ports;
  WinIoSetTreiber(std::make_unique<TDirektTreiber>(ports, s.wurzeln()));
  std::vector<std::string> meldungen;
  lptSetMeldungsZiel([&](std::string_view text, std::string_view) { meldungen.emplace_back(text); });
  ASSERT_TRUE(lptInit());
  // The text is read as hexadecimal without a prefix: "80" is 0x0080.
  lptSetAdresse("80");
  EXPECT_FALSE(lptPortVorhanden());
  // A single message is expected, with the driver's own reason as its second line.
  ASSERT_EQ(meldungen.size(), 1u);
  EXPECT_EQ(meldungen[0], "Unter der Adresse 0x0080 antwortet kein Parallelport.\n0x0080 liegt unter 0x0100, "
                          "bei den Bausteinen des Systems; dort ist nie ein Parallelport.");
  EXPECT_EQ(ports.verstoesse(), 0);
  // The fake returns 0xFF for a register never written, so any other value would mean a write.
  EXPECT_FALSE(ports.wert(0x80) != 0xFF) << "nothing was written there";
  lptExit();
  // The driver holds a reference to the local ports, and the message target one to the local
  // vector; both are taken out before these locals end.
  WinIoSetTreiber(nullptr);
  lptSetMeldungsZiel(nullptr);
}

TEST(Wahl, AutoNimmtPpdevDannDirektNieSim) {
  struct Fall {
    const char* name;
    TTreiberArt art;
    bool portInProc, knoten;
    int direktFehler;
    const char* treiber;
    bool startet;
    const char* grund;  // after the node paths are put in
  };
  // In the reasons, "@0" stands for the node path, known only once the tree exists. Auto prefers
  // ppdev even when direct would be permitted, and falls back to direct when no node is there. The
  // errno also picks the hint: EPERM names the missing right, ENOSYS the missing port I/O.
  const Fall faelle[] = {
      {"device present", TTreiberArt::Auto, true, true, 0, "ppdev", true, "ppdev (auto): @0 at 0x0378"},
      {"device present, no direct", TTreiberArt::Auto, true, true, EPERM, "ppdev", true,
       "ppdev (auto): @0 at 0x0378"},
      {"port without node", TTreiberArt::Auto, true, false, 0, "direct", true,
       "direct (auto): parport0 has no @0 (is the ppdev module loaded?); port I/O permitted"},
      {"nothing, direct permitted", TTreiberArt::Auto, false, false, 0, "direct", true,
       "direct (auto): no parallel port known to the kernel (/dev/parport*); port I/O permitted"},
      {"neither", TTreiberArt::Auto, false, false, EPERM, "auto", false,
       "auto: no real port driver: no parallel port known to the kernel (/dev/parport*); port I/O not "
       "permitted (ioperm: Operation not permitted; needs root or CAP_SYS_RAWIO)"},
      {"neither, no port I/O", TTreiberArt::Auto, true, false, ENOSYS, "auto", false,
       "auto: no real port driver: parport0 has no @0 (is the ppdev module loaded?); port I/O not "
       "permitted (ioperm: Function not implemented; this kernel or processor has no port I/O)"},
      {"ppdev asked for", TTreiberArt::Ppdev, true, true, 0, "ppdev", true, "ppdev (asked for): @0 at 0x0378"},
      {"ppdev asked for, none", TTreiberArt::Ppdev, false, false, 0, "ppdev", false,
       "ppdev (asked for): no parallel port known to the kernel (/dev/parport*)"},
      {"direct asked for", TTreiberArt::Direkt, true, true, 0, "direct", true,
       "direct (asked for): port I/O permitted"},
      {"direct asked for, refused", TTreiberArt::Direkt, true, true, EPERM, "direct", false,
       "direct (asked for): port I/O not permitted (ioperm: Operation not permitted; needs root or "
       "CAP_SYS_RAWIO)"},
  };
  for (const Fall& f : faelle) {
    SystemBaum s;
    if (f.portInProc) s.port("parport0", "888 1912");
    if (f.knoten) s.knoten("parport0");
    FakePorts ports;
    ports.fehler = f.direktFehler;
    TTreiberWahl w = lptWaehleTreiber(f.art, nullptr, {s.wurzeln(), &ports});
    std::string erwartet = f.grund;
    if (const size_t p = erwartet.find("@0"); p != std::string::npos)
      erwartet.replace(p, 2, s.pfad("dev/parport0"));
    EXPECT_EQ(w.grund, erwartet) << f.name;
    // Even when nothing usable is found, a driver object comes back, named "auto", and it is its
    // start that fails.
    ASSERT_NE(w.treiber, nullptr) << f.name;
    EXPECT_STREQ(w.treiber->name(), f.treiber) << f.name;
    WinIoSetTreiber(std::move(w.treiber));
    EXPECT_EQ(InitializeWinIo(), f.startet) << f.name;
    ShutdownWinIo();
    // Tree and ports are new in each round, so the driver must go before they do.
    WinIoSetTreiber(nullptr);
  }
}
