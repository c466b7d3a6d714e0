#pragma once
// The parameters a program sets and reads: numbered #1 to #5601, named
// locals #<name> (of the subroutine call they are set in) and named globals
// #<_name>. A call keeps the caller's #1-#30 and named locals and gives the
// subroutine its arguments in #1.. (the rest 0); the return brings them back.
// The predefined parameters (offsets, position, tool, modal state) are the
// interpreter's: it answers for them before it asks this store.

#include <array>
#include <map>
#include <string>
#include <vector>

inline constexpr int kGcodeArgumente = 30;

class TGcodeParameter {
 public:
  TGcodeParameter();

  // 1 <= nr <= gcode::kMaxParameterNummer (the caller checks).
  double nummer(long nr) const { return nummern_[static_cast<std::size_t>(nr)]; }
  void setzen(long nr, double v) { nummern_[static_cast<std::size_t>(nr)] = v; }

  // A named one ('_' first: global, else local to the current call); null
  // when it was never set.
  const double* name(const std::string& n) const;
  void setzen(const std::string& n, double v);

  void aufrufen(const std::array<double, kGcodeArgumente>& argumente);
  void zurueck();
  int tiefe() const { return static_cast<int>(rahmen_.size()) - 1; }  // 0: the main program

 private:
  struct TRahmen {
    std::array<double, kGcodeArgumente> vorher{};  // the caller's #1-#30
    std::map<std::string, double, std::less<>> lokal;
  };
  std::vector<double> nummern_;
  std::map<std::string, double, std::less<>> global_;
  std::vector<TRahmen> rahmen_;
};
