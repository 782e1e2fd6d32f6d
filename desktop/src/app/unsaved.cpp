#include "app/unsaved.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "app/commands.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace nesk::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* recovery_name = "unsaved.json";

const json::Value* member(const json::Value& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() ? &*found : nullptr;
}

std::string text_member(const json::Value& object, const char* name) {
    const json::Value* found = member(object, name);
    return found && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::size_t> unsigned_member(const json::Value& object, const char* name) {
    const json::Value* found = member(object, name);
    if (!found || !found->is_number_unsigned()) return std::nullopt;
    return found->get<std::size_t>();
}

std::string now_text() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::expected<void, std::string> errno_error(const fs::path& path, const char* what) {
    return std::unexpected(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

// Writes the text to the path through a file beside it that takes its name once whole on disk.
std::expected<void, std::string> write_whole(const fs::path& path, const std::string& text) {
    fs::path fresh = path;
    fresh += ".new";
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno_error(fresh, "cannot create");
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            auto failed = errno_error(fresh, "cannot write");
            ::close(fd);
            ::unlink(fresh.c_str());
            return failed;
        }
        done += static_cast<std::size_t>(put);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        auto failed = errno_error(fresh, "cannot write");
        ::unlink(fresh.c_str());
        return failed;
    }
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        auto failed = errno_error(path, "cannot name");
        ::unlink(fresh.c_str());
        return failed;
    }
    const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

std::optional<std::string> read_text(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string text;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) return std::nullopt;
    return text;
}

} // namespace

bool UnsavedEdits::take(std::string_view report) {
    const auto line_end = report.find('\n');
    auto header = json::parse(report.substr(0, line_end));
    if (!header || !header->is_object()) return false;
    const std::string_view body =
        line_end == std::string_view::npos ? std::string_view() : report.substr(line_end + 1);
    std::lock_guard lock(mutex_);
    if (const json::Value* day = member(*header, "day"); day && day->is_string()) {
        const json::Value* changes = member(*header, "changes");
        if (!changes) {
            days_.erase(day->get<std::string>());
            return true;
        }
        Day held;
        if (const json::Value* base = member(*header, "base")) held.base = *base;
        if (const json::Value* value = member(*header, "value")) held.value = *value;
        held.changes = *changes;
        days_[day->get<std::string>()] = std::move(held);
        return true;
    }
    const json::Value* note = member(*header, "note");
    if (!note || !note->is_string()) return false;
    const std::string id = note->get<std::string>();
    const json::Value* deleted = member(*header, "deleted");
    const bool is_deletion = deleted && deleted->is_boolean() && deleted->get<bool>();
    if (!is_deletion && !member(*header, "name") && !member(*header, "updated")) {
        notes_.erase(id);
        return true;
    }
    Note& held = notes_[id];
    held.deleted = is_deletion;
    held.refused.clear();
    if (const json::Value* base = member(*header, "base")) held.base = *base;
    if (!is_deletion) {
        held.name = text_member(*header, "name");
        held.updated = text_member(*header, "updated");
        take_content(held, *header, body);
    }
    return true;
}

void UnsavedEdits::take_content(Note& held, const json::Value& header, std::string_view body) {
    auto from = unsigned_member(header, "from");
    auto to = unsigned_member(header, "to");
    auto length = unsigned_member(header, "length");
    if (!from || !to || !length) {
        held.content = platform::utf16_of(body);
        held.drifted = false;
        return;
    }
    if (held.drifted) return;
    const std::u16string text = platform::utf16_of(body);
    const std::size_t size = held.content.size();
    if (*from <= *to && *to <= size && size - (*to - *from) + text.size() == *length) {
        held.content.replace(*from, *to - *from, text);
        return;
    }
    // Never a guess at where the change goes: the content stays as it was last whole.
    held.drifted = true;
    platform::diagnostic(
        "a change of an unsaved note did not fit what was held; its earlier text is "
        "kept until the page reports it whole");
}

bool UnsavedEdits::empty() const {
    std::lock_guard lock(mutex_);
    return days_.empty() && notes_.empty();
}

void UnsavedEdits::clear() {
    std::lock_guard lock(mutex_);
    days_.clear();
    notes_.clear();
}

void UnsavedEdits::store(AppState& state) {
    std::lock_guard lock(mutex_);
    if (days_.empty() && notes_.empty()) return;
    // One try for the write lock first: a store that another program holds locked makes each
    // write wait out the busy time, and one wait is enough to know.
    Status writable;
    {
        std::lock_guard store_lock(state.mutex);
        writable = store::in_write_transaction(state.db.get(), [] { return Status{}; });
    }
    if (!writable) {
        for (auto& [date, day] : days_)
            day.refused = writable.error();
        for (auto& [id, note] : notes_)
            note.refused = writable.error();
        return;
    }
    store_days(state);
    store_notes(state);
}

void UnsavedEdits::store_days(AppState& state) {
    for (auto entry = days_.begin(); entry != days_.end();) {
        auto& [date, day] = *entry;
        if (!day.base) {
            // Made before the page had read the store: only the page can make them again on it.
            day.refused = "the page had not read the store";
            ++entry;
            continue;
        }
        const json::Value data = {{date, day.value}};
        const json::Value base = {{date, *day.base}};
        // The page goes on retrying a refused save while the end waits on the user, so once the
        // store is free again the page may have stored the day first; the held change, made on
        // the older value, is then refused as stale although nothing is missing.
        if (auto written = write_nesks(state, data, &base);
            !written && !day_stored_as(state, date, day.value)) {
            day.refused = written.error();
            ++entry;
            continue;
        }
        entry = days_.erase(entry);
    }
}

void UnsavedEdits::store_notes(AppState& state) {
    if (notes_.empty()) return;
    json::Value data = json::Value::array();
    json::Value base = json::Value::array();
    for (const auto& [id, note] : notes_) {
        if (!note.deleted)
            data.push_back({{"id", id},
                            {"name", note.name},
                            {"content", platform::utf8_of(note.content)},
                            {"updated", note.updated}});
        if (note.base.is_object()) base.push_back(note.base);
    }
    if (auto written = write_notes(state, data, &base); !written) {
        for (auto& [id, note] : notes_)
            note.refused = written.error();
        return;
    }
    notes_.clear();
}

json::Value UnsavedEdits::recovery_entry(std::string_view ended) const {
    std::lock_guard lock(mutex_);
    json::Value days = json::Value::object();
    for (const auto& [date, day] : days_) {
        json::Value held = {{"value", day.value}, {"changes", day.changes}};
        if (day.base) held["base"] = *day.base;
        if (!day.refused.empty()) held["refused"] = day.refused;
        days[date] = std::move(held);
    }
    json::Value notes = json::Value::array();
    for (const auto& [id, note] : notes_) {
        json::Value held = {{"base", note.base}, {"deleted", note.deleted}};
        if (!note.deleted)
            held["note"] = {{"id", id},
                            {"name", note.name},
                            {"content", platform::utf8_of(note.content)},
                            {"updated", note.updated}};
        else
            held["id"] = id;
        if (!note.refused.empty()) held["refused"] = note.refused;
        notes.push_back(std::move(held));
    }
    return {{"ended", std::string(ended)}, {"days", std::move(days)}, {"notes", std::move(notes)}};
}

std::string UnsavedEdits::summary() const {
    std::lock_guard lock(mutex_);
    std::string text;
    auto add = [&text](const std::string& what, const std::string& why) {
        if (!text.empty()) text += "; ";
        text += what;
        if (!why.empty()) text += " (" + why + ")";
    };
    for (const auto& [date, day] : days_)
        add("the changes of " + date, day.refused);
    for (const auto& [id, note] : notes_)
        add(note.deleted
                ? "the deletion of a note"
                : "the note \"" + (note.name.empty() ? std::string("Untitled") : note.name) + "\"",
            note.refused);
    return text;
}

fs::path recovery_file(const fs::path& data_dir) {
    return data_dir / recovery_name;
}

std::expected<void, std::string> append_recovery(const fs::path& data_dir,
                                                 const json::Value& entry) {
    std::error_code error;
    fs::create_directories(data_dir, error);
    const fs::path path = recovery_file(data_dir);
    json::Value entries = json::Value::array();
    if (auto text = read_text(path)) {
        auto earlier = json::parse(*text);
        if (earlier && earlier->is_array()) {
            entries = std::move(*earlier);
        } else {
            // Never lost: a file that does not read keeps its bytes under a name of its own.
            fs::path aside = path;
            aside += ".unreadable-" + now_text();
            fs::rename(path, aside, error);
        }
    }
    entries.push_back(entry);
    return write_whole(path, json::write(entries));
}

json::Value read_recovery(const fs::path& data_dir) {
    auto text = read_text(recovery_file(data_dir));
    if (!text) return nullptr;
    auto entries = json::parse(*text);
    if (!entries || !entries->is_array() || entries->empty()) return nullptr;
    return std::move(*entries);
}

std::expected<void, std::string> drop_recovery(const fs::path& data_dir) {
    std::error_code error;
    fs::remove(recovery_file(data_dir), error);
    if (error) return std::unexpected(error.message());
    return {};
}

json::Value read_unsaved(shell::App& app) {
    auto data_dir = app.app_data_dir();
    return data_dir ? read_recovery(*data_dir) : json::Value(nullptr);
}

Status drop_unsaved(shell::App& app) {
    auto data_dir = app.app_data_dir();
    if (!data_dir) return {};
    return drop_recovery(*data_dir);
}

std::optional<std::string> store_unsaved_at_end(shell::App& app) {
    auto unsaved = app.states().try_get<UnsavedEdits>();
    auto state = app.states().try_get<AppState>();
    if (!unsaved || unsaved->empty()) return std::nullopt;
    if (state) unsaved->store(*state);
    if (unsaved->empty()) return std::nullopt;
    const std::string held = unsaved->summary();
    auto data_dir = app.app_data_dir();
    if (!data_dir) return "not stored: " + held + "; and no data folder to keep it in";
    auto kept = append_recovery(*data_dir, unsaved->recovery_entry(now_text()));
    if (kept) {
        platform::diagnostic("not stored, kept in " + recovery_file(*data_dir).string() +
                             " for the next start: " + held);
        unsaved->clear();
        return std::nullopt;
    }
    return "not stored: " + held + "; and it could not be kept in " +
           recovery_file(*data_dir).string() + " either (" + kept.error() + ")";
}

} // namespace nesk::app
