/*
 * Matches one argument against a table of options in order; the first entry that fits decides the
 * result. An entry with wert set is read as "name=value", while one without it is compared as a
 * bare word.
 */
#include "optionen.h"

#include "zahlen.h"
#include "zitat.h"

TOptionErgebnis optionLesen(const std::vector<TOption>& optionen, std::string_view arg, std::string& fehler) {
  for (const TOption& o : optionen) {
    if (o.wert) {
      // Requiring '=' right after the name keeps "--ab=1" from matching "--a"; an empty value
      // still reaches the reader.
      if (arg.size() <= o.name.size() || !arg.starts_with(o.name) || arg[o.name.size()] != '=') continue;
      if (auto f = o.wert(arg.substr(o.name.size() + 1))) {
        fehler = std::move(*f);
        return TOptionErgebnis::Fehler;
      }
      return TOptionErgebnis::Gelesen;
    }
    if (arg == o.name || (!o.kurz.empty() && arg == o.kurz)) {
      if (o.an) o.an();
      return TOptionErgebnis::Gelesen;
    }
  }
  return TOptionErgebnis::Fremd;
}

bool istOperand(std::string_view arg) { return arg == "-" || siehtAusWieGanzzahl(arg) || !arg.starts_with("-"); }

TOption wortOption(std::string_view name, std::string_view a, std::string_view b, std::string_view wahr,
                   bool& ziel) {
  // The lambda holds views and a reference, so the texts and ziel must outlive the option.
  return wertOption(name, [name, a, b, wahr, &ziel](std::string_view w) -> std::optional<std::string> {
    if (w != a && w != b)
      return std::string(name) + " is " + std::string(a) + " or " + std::string(b) + ", not " + zitat(w);
    ziel = w == wahr;
    return std::nullopt;
  });
}

TOption wertOption(std::string_view name, TWertLesen lesen) { return {name, std::move(lesen), {}, {}}; }

TOption schalterOption(std::string_view name, bool& ziel, std::string_view kurz) {
  return {name, {}, [&ziel] { ziel = true; }, kurz};
}
