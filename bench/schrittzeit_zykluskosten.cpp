/*
 * Measures what a step cycle costs, first on the simulated card with tracing off and on, then on
 * the back end the user asked for. The two halves meet in schleifeNs: the simulated run takes its
 * port time out of the cycle, and treiberMessen adds the real port's time back in. Both install a
 * global back end and take it out again at their normal end, so they run one after the other.
 */
#include "schrittzeit_zykluskosten.h"

#include <cstdio>
#include <filesystem>

#include "hex.h"
#include "lpt_meldung.h"
#include "lpt_treiber.h"
#include "schrittzeit_aufnahme.h"
#include "schrittzeit_lauf.h"
#include "start_optionen.h"
#include "zeko_lpt.h"

using json = nlohmann::ordered_json;

std::optional<json> kostenMessen(const TOptionen& o, const std::string& programm, const std::string& spurDatei,
                                 TZugriffsKosten& simZugriff, double& schleifeNs, std::string& fehler) {
  json j = json::array();
  for (bool spur : {false, true}) {
    // Accesses counted with the recorder; timed without it.
    TAufnahmeTreiber* a = nullptr;
    if (!schrittzeitEinrichten(spur, true, spurDatei, a, fehler)) return std::nullopt;
    // Drops the accesses the set-up made, so that the count divided by 1000 covers the steps
    // alone.
    a->leeren();
    schrittzeitKostenLauf(1000);
    TZyklusKosten k;
    k.zugriffeProSchritt = static_cast<double>(a->zugriffe()) / 1000;
    TAufnahmeTreiber* ohne = nullptr;
    if (!schrittzeitEinrichten(spur, false, spurDatei, ohne, fehler)) return std::nullopt;
    const TZyklusKosten t = zyklusKostenMessen(o.zyklen);
    k.lesungenProZyklus = t.lesungenProZyklus;
    k.nsProZyklus = t.nsProZyklus;
    k.nsProLesung = t.nsProLesung;
    const TZugriffsKosten z = zugriffsKostenMessen(200000);
    // Only the untraced pass fills the caller's figures. With 900 ns per cycle, 300 of them on the
    // port, schleifeNs becomes 600.
    if (!spur) {
      simZugriff = z;
      schleifeNs = k.nsGesamt() - z.zyklusPortNs();
    }
    std::string grund;
    // A count of 0 means there is none, and grund then says why; the JSON field holds either the
    // number or that text.
    const double ir = o.callgrind ? callgrindInstruktionen(programm, o.zyklen, spur, grund) : 0;
    if (!o.callgrind) grund = "skipped (--no-callgrind)";
    std::printf(
        "cycle cost, tracing %-3s: %.1f port accesses per step, %.1f counter readings; "
        "%.0f ns per cycle (%.0f ns work + %.1f x %.1f ns readings); ",
        spur ? "on" : "off", k.zugriffeProSchritt, k.lesungenProZyklus, k.nsGesamt(), k.nsProZyklus,
        k.lesungenProZyklus, k.nsProLesung);
    if (ir > 0)
      std::printf("%.0f instructions per cycle (callgrind)\n", ir);
    else
      std::printf("instructions: %s\n", grund.c_str());
    std::printf("  sim access: read %.1f ns, write %.1f ns; highest rate the cycle's work allows: %.0f steps/s\n",
                z.lesenNs, z.schreibenNs, hoechsteRate(k.nsGesamt()));
    json e{{"tracing", spur},
           {"port_accesses_per_step", k.zugriffeProSchritt},
           {"counter_readings_per_cycle", k.lesungenProZyklus},
           {"ns_per_cycle", k.nsGesamt()},
           {"ns_work", k.nsProZyklus},
           {"ns_per_counter_reading", k.nsProLesung},
           {"sim_read_ns", z.lesenNs},
           {"sim_write_ns", z.schreibenNs},
           {"highest_rate", hoechsteRate(k.nsGesamt())}};
    if (ir > 0)
      e["instructions_per_cycle"] = ir;
    else
      e["instructions_per_cycle"] = grund;
    j.push_back(e);
  }
  lptExit();
  WinIoSetTreiber(nullptr);
  std::filesystem::remove(spurDatei);
  return j;
}

json treiberMessen(const TOptionen& o, double schleifeNs) {
  std::string meldung;
  // The callback holds a reference to the local meldung, so it is taken out again before the
  // return. Several messages are joined with "; ".
  lptSetMeldungsZiel([&meldung](std::string_view text, std::string_view) {
    meldung += (meldung.empty() ? "" : "; ") + std::string(text);
  });
  const TEingerichtet e = treiberEinrichten(o.start);
  json j{{"driver", lptTreiberName(o.start.treiber)}, {"reason", e.grund}};
  const std::string adresse = hex4(o.adresse);
  // A failed step here only skips the measurement; the missing read_ns below then marks the port
  // as absent.
  if (lptInit() && lptTimerInit()) {
    lptSetAdresse(adresse);
    if (lptPortVorhanden()) {
      const TZugriffsKosten z = zugriffsKostenMessen(20000);
      // The loop's work from the simulated card plus this port's time: 600 ns and 5000 ns make a
      // cycle of 5600 ns, reported as 5.6 us.
      const double rate = hoechsteRate(z.zyklusPortNs() + schleifeNs);
      std::printf("%s at %s: read %.0f ns, write %.0f ns; one cycle with the 30-read reference check %.1f us; "
                  "highest rate %.0f steps/s\n",
                  WinIoTreiber()->name(), adresse.c_str(), z.lesenNs, z.schreibenNs, (z.zyklusPortNs() + schleifeNs) / 1000,
                  rate);
      j["address"] = adresse;
      j["read_ns"] = z.lesenNs;
      j["write_ns"] = z.schreibenNs;
      j["cycle_us"] = (z.zyklusPortNs() + schleifeNs) / 1000;
      j["highest_rate"] = rate;
    }
  }
  if (!j.contains("read_ns")) {
    // The port layer's own reason comes before the collected messages, and line breaks become
    // spaces to keep the report on one line.
    std::string warum = WinIoGrund().empty() ? meldung : WinIoGrund();
    for (char& c : warum)
      if (c == '\n') c = ' ';
    std::printf("%s: no port here (%s)\n", lptTreiberName(o.start.treiber), warum.c_str());
    j["no_port"] = warum;
  }
  lptExit();
  WinIoSetTreiber(nullptr);
  lptSetMeldungsZiel(nullptr);
  return j;
}
