#pragma once
// User text in a one-line message. Whatever the text holds, the message
// stays one line of bounded length: control characters are escaped (\n, \t,
// \r, else \xHH), and a long text is cut, never inside a UTF-8 character,
// and marked with "...".

#include <string>
#include <string_view>

// In single quotes, cut after 40 bytes.
std::string zitat(std::string_view text);

// Without quotes, cut after 200 bytes: for a file name that starts a line.
std::string einzeilig(std::string_view text);
