// The "/TIME" switch on the command line.

#include <algorithm>

#include "zeko_tools.h"

namespace {

// ASCII only: the switch is plain ASCII, and a locale's rules (a Turkish
// dotless i, say) must not turn some other word into it.
char asciiGross(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool zekoIstZeitSchalter(std::string_view argument) {
  constexpr std::string_view kSchalter = "/TIME";
  return argument.size() == kSchalter.size() &&
         std::equal(argument.begin(), argument.end(), kSchalter.begin(),
                    [](char a, char s) { return asciiGross(a) == s; });
}

int zekoZeitstempelArgumente(int argc, const char* const* argv) {
  if (argv == nullptr) return 0;
  int laeufe = 0;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && zekoIstZeitSchalter(argv[i])) {
      SetDateiZeit(kZekoFreigabe);
      ++laeufe;
    }
  }
  return laeufe;
}
