#pragma once
// The command line of ostrelctl, read into its parts before anything touches
// the port:
//
//   ostrelctl [--driver=NAME] [--address=HEX] [--ref=separate|common]
//             [--active=low|high] [--json] [-v|--verbose] [--trace=FILE]
//             [--sim-...] COMMAND [ARGS]
//   ostrelctl --help | --version
//
// Read with the shared reader (optionen.h): a token that reads as a decimal
// integer (negative ones too) is always an operand. Other tokens beginning
// with "--" are options, global or of the command ("--name=value", checked
// by the command), and may stand anywhere after the program name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lpt_pins.h"
#include "start_optionen.h"

struct TCtlAufruf {
  TStartOptionen start;
  uint16_t adresse = kLptStandardAdresse;
  bool refGemeinsam = false;
  bool refHighAktiv = false;
  bool json = false;
  bool hilfe = false;
  bool version = false;
  bool ausfuehrlich = false;  // -v: the driver and the worker's scheduling on standard error
  bool ungehomt = false;  // --unhomed: machine mode moves unhomed axes, without their soft limits
  std::string befehl;
  std::vector<std::string> operanden;
  std::vector<std::pair<std::string, std::string>> optionen;  // the command's --name=value
};

// On bad usage returns the message (one line) and leaves a partly filled a.
std::optional<std::string> ctlAufrufLesen(const std::vector<std::string_view>& args, TCtlAufruf& a);

// One line of a run file: a command with its operands and options, and no
// global option (those hold for the whole run). Replaces a's command part
// and keeps the rest.
std::optional<std::string> ctlZeileLesen(const std::vector<std::string_view>& woerter, TCtlAufruf& a);
