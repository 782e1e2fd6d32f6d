// What the main page holds that the store does not have yet, as the page reports it while the
// user works, so that any end of the program can still store it: also one that takes the page's
// own process down at the same moment (a log-out signals the whole process group). What cannot
// be stored at the end goes into a recovery file in the data folder, which the next start offers
// to put back.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "shell/state_registry.h"
#include "json/json.h"

namespace nesk::shell {
class App;
}

namespace nesk::app {

// A report is one text: a JSON object on its first line, and for a note the note's content as
// the rest of the text, so that a long note crosses without being written as JSON and read
// again at every key.
//
//   {"day": D, "base": B, "value": V, "changes": [...]}  day D holds changes the store lacks: V
//       is the day as the page has it, B the stored value it was made on (null for no row; left
//       out when the page has not read the store), the changes are the page's own record of them
//   {"day": D}                                          day D has nothing unstored any more
//   {"note": ID, "name": N, "updated": U, "base": R}\nCONTENT
//       note ID as typed; R is the stored note it was made on (null for a new note) and may be
//       left out after the first report of the note
//   {"note": ID, "name": N, "updated": U, "from": F, "to": T, "length": L}\nTEXT
//       only what changed since the note's last report: its content from UTF-16 unit F to T
//       (as JavaScript counts) is now TEXT, and the whole is L units long
//   {"note": ID, "deleted": true, "base": R}            note ID deleted, the deletion not stored
//   {"note": ID}                                        note ID has nothing unstored any more
class UnsavedEdits {
  public:
    // False for a report that does not read; nothing is changed then.
    bool take(std::string_view report);
    bool empty() const;

    // Stores what is held through the commands' own writes (each day and the notes on their
    // own, against what they were made on); what the store refuses stays held, with the reason.
    void store(AppState& state);

    // What is held, as one entry of the recovery file: {"ended", "days", "notes"}, each day
    // with its changes and the reason it is not stored.
    json::Value recovery_entry(std::string_view ended) const;
    // A line for people: the days and notes that are held.
    std::string summary() const;
    void clear();

  private:
    struct Day {
        std::optional<json::Value> base;
        json::Value value;
        json::Value changes;
        std::string refused;
    };
    struct Note {
        std::string name;
        std::string updated;
        // In UTF-16, as the page counts the places of its changes.
        std::u16string content;
        // A change that did not fit the content held: the changes wait for a whole report.
        bool drifted = false;
        bool deleted = false;
        json::Value base;
        std::string refused;
    };

    static void take_content(Note& held, const json::Value& header, std::string_view body);
    void store_days(AppState& state);
    void store_notes(AppState& state);

    mutable std::mutex mutex_;
    std::map<std::string, Day> days_;
    std::map<std::string, Note> notes_;
};

// The recovery file of a data folder.
std::filesystem::path recovery_file(const std::filesystem::path& data_dir);
// Appends the entry to the file's list (a file that does not read is kept under a name of its
// own first); written whole to a new file that then takes the name, so a failure leaves the old.
std::expected<void, std::string> append_recovery(const std::filesystem::path& data_dir,
                                                 const json::Value& entry);
// The file's list of entries; null when there is none.
json::Value read_recovery(const std::filesystem::path& data_dir);
std::expected<void, std::string> drop_recovery(const std::filesystem::path& data_dir);

// At any end of the program, after the pages were asked to store what they hold: stores what
// the main page reported and still lacks a place, or puts it in the recovery file. Answers what
// could be kept nowhere, for the caller to tell; none when nothing is lost.
std::optional<std::string> store_unsaved_at_end(shell::App& app);

} // namespace nesk::app

template <> struct nesk::shell::StateName<nesk::app::UnsavedEdits> {
    static constexpr const char* value = "nesk::UnsavedEdits";
};
