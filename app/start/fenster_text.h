#pragma once
// How the operator window reads the texts of its edits. No Qt, so that the
// rules can be tested and fuzzed on their own.

#include <cstdint>
#include <string_view>

// A step count, rate or time from a numeric edit, by the usual text-to-integer
// rule: leading white space (blank, \t, \n, \v, \f, \r) skipped, an optional
// sign, then decimal digits up to the first other character; no digits give 0.
//
// The whole text is read, however long: a text of up to 10 characters reads
// exactly as the window always read it, and a longer one ("+0000001000")
// still gives the number it shows rather than a number cut off at some
// length. A value beyond the signed 32-bit range saturates to INT32_MIN or
// INT32_MAX.
int32_t fensterZahlLesen(std::string_view text);

// The address text without leading and trailing blanks and control
// characters (every byte up to 0x20). Bytes of UTF-8 sequences are above
// 0x7F and stay.
std::string_view fensterTextTrimmen(std::string_view text);
