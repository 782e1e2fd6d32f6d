// Stores of realistic size for the benchmarks: years of days with nested items and a few hundred
// notes, made the same way on every run so that two runs measure the same bytes.
#pragma once

#include <cstdint>
#include <string>

#include "json/json.h"

namespace nesk::bench {

// Twenty items a day: four top-level items, each with two children, each child with one child
// of its own.
inline constexpr int items_per_day = 20;

// The day key of the local calendar date today.
std::string today_key();

// The day key `back` days before the day `key`.
std::string day_before(const std::string& key, int back);

// A day map of `days` consecutive days ending with `last` (included). Every day but `last`
// has about a third of its items checked; `last` has all its items open.
json::Value make_day_map(int days, const std::string& last);

// One day's item array; `seed` picks its texts, ids and check marks.
json::Value make_day(std::uint64_t seed, bool all_open);

// `count` notes of a few paragraphs each, with distinct `updated` times.
json::Value make_notes(int count);

} // namespace nesk::bench
