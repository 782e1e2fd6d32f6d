#include "bench_data.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace nesk::bench {
namespace {

// splitmix64: small, fast and the same on every machine.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

  private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 32> item_texts = {
    "Call the dentist about moving Thursday's appointment",
    "Review the pull request for the settings dialog",
    "Buy milk, eggs and a loaf of rye bread",
    "Reply to Anna's mail about the quarterly budget",
    "Update `CMakeLists.txt` for the new library",
    "Read chapter 4 of the design book",
    "Go for a 30 minute run before lunch",
    "Fix the flaky test in @src/store/store_test.cpp",
    "Water the plants on the balcony",
    "Prepare slides for Monday's planning meeting",
    "Pay the electricity bill",
    "Write notes from the customer call",
    "Check `git status` on the release branch",
    "Book train tickets to Hamburg for the conference",
    "Look through @docs/roadmap.md and mark what is done",
    "Clean up the downloads folder",
    "Ask IT about the VPN certificate that expires soon",
    "Draft the blog post on incremental builds",
    "Renew the library books online",
    "Back up the photo folder to the external disk",
    "Test the installer on a fresh virtual machine",
    "Send birthday wishes to Grandma",
    "Measure start-up time with `perf stat`",
    "Refactor the date helpers in @web/renderer/app.js",
    "Plan meals for the week",
    "Schedule a one-to-one with the new team member",
    "Sort receipts for the tax return",
    "Order a replacement charger",
    "Translate the release notes into German",
    "Archive last month's project mails",
    "Stretch for ten minutes",
    "Try the new coffee place on Main Street",
};

constexpr std::array<std::string_view, 6> note_paragraphs = {
    "Discussed the roadmap for the next quarter. The team agreed to focus on start-up time and "
    "memory use first, then on the notes view. Open question: how much history should the "
    "day view keep in memory at once?",
    "Shopping list for the weekend: tomatoes, basil, olive oil, parmesan, two lemons, "
    "sparkling water and something for the barbecue on Sunday.",
    "Ideas for the talk: start with a live demo, show the hotkeys, then walk through how a "
    "day is stored. Keep it under twenty minutes and leave time for questions.",
    "Books to read: The Pragmatic Programmer, A Philosophy of Software Design, Designing "
    "Data-Intensive Applications. Borrow the last one from Tom.",
    "Meeting with the landlord on the 14th at 10:00 about the heating. Bring the photos of "
    "the radiator and the letter from last winter.",
    "Workout plan: Monday intervals, Wednesday long run, Friday strength, weekend hiking "
    "if the weather holds. Track the times in the spreadsheet.",
};

std::string uuid(Random& random) {
    std::uint64_t high = random.next();
    std::uint64_t low = random.next();
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xffff),
                  static_cast<unsigned>(high & 0xfff),
                  static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(low & 0xffffffffffffULL));
    return text;
}

json::Value item(Random& random, bool all_open, json::Value children) {
    return {{"id", uuid(random)},
            {"text", std::string(item_texts[random.below(item_texts.size())])},
            {"checked", !all_open && random.below(3) == 0},
            {"children", std::move(children)}};
}

std::string key_of(std::chrono::sys_days day) {
    std::chrono::year_month_day date(day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::chrono::sys_days day_of(const std::string& key) {
    int year = 0;
    unsigned month = 0, day = 0;
    std::sscanf(key.c_str(), "%d-%u-%u", &year, &month, &day);
    return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month),
                                       std::chrono::day(day));
}

} // namespace

std::string today_key() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[11];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string day_before(const std::string& key, int back) {
    return key_of(day_of(key) - std::chrono::days(back));
}

json::Value make_day(std::uint64_t seed, bool all_open) {
    Random random(seed);
    json::Value day = json::Value::array();
    for (int top = 0; top < 4; ++top) {
        json::Value children = json::Value::array();
        for (int child = 0; child < 2; ++child) {
            json::Value grandchildren = json::Value::array();
            grandchildren.push_back(item(random, all_open, json::Value::array()));
            children.push_back(item(random, all_open, std::move(grandchildren)));
        }
        day.push_back(item(random, all_open, std::move(children)));
    }
    return day;
}

json::Value make_day_map(int days, const std::string& last) {
    json::Value map = json::Value::object();
    for (int back = 0; back < days; ++back)
        map[day_before(last, back)] = make_day(static_cast<std::uint64_t>(back) + 1, back == 0);
    return map;
}

json::Value make_notes(int count) {
    Random random(0x6e6f746573ULL);
    json::Value notes = json::Value::array();
    for (int index = 0; index < count; ++index) {
        std::string content;
        for (int paragraph = 0; paragraph < 3; ++paragraph) {
            if (!content.empty()) content += "\n\n";
            content += note_paragraphs[random.below(note_paragraphs.size())];
        }
        // One note every 7 hours back from a fixed time, so the order never depends on today.
        std::time_t updated = 1'765'000'000 - static_cast<std::time_t>(index) * 7 * 3600;
        std::tm utc{};
        gmtime_r(&updated, &utc);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &utc);
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "%s.%03dZ", when, index % 1000);
        notes.push_back({{"id", uuid(random)},
                         {"name", "Note " + std::to_string(index + 1)},
                         {"content", content},
                         {"updated", stamp}});
    }
    return notes;
}

} // namespace nesk::bench
