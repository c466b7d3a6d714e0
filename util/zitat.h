#pragma once
// User text quoted in a one-line message: in single quotes, control
// characters shown as '?', long texts cut. Whatever the argument holds, the
// message stays one line.

#include <string>
#include <string_view>

std::string zitat(std::string_view text);

// The text on one line: control characters shown as '?', nothing cut.
std::string einzeilig(std::string_view text);
