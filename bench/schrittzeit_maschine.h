#pragma once
// What the benchmark ran on: processor, kernel, clock source, scheduling
// limits and load, for the report.

#include <nlohmann/json.hpp>

nlohmann::ordered_json maschine();
