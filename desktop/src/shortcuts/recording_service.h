// A shortcut service without a keyboard: it keeps its table in memory, refuses what a real one
// would refuse, writes down every call, and lets a caller press and release its shortcuts. It
// serves the tests and the headless command-line driver.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shortcuts/service.h"

namespace nesk::shortcuts {

class RecordingShortcutService : public ShortcutService {
  public:
    explicit RecordingShortcutService(ShortcutHandler handler);

    // Succeeds for a text that parses, unless an equal shortcut is registered here already or
    // another client holds it.
    std::expected<void, std::string> register_shortcut(std::string_view text) override;
    // Succeeds only for a text whose shortcut is registered here.
    std::expected<void, std::string> unregister_shortcut(std::string_view text) override;

    // Lets every later registration of a shortcut equal to the text's fail, as when another
    // program has grabbed it. A text that does not parse is ignored.
    void hold_elsewhere(std::string_view text);

    // Runs at the start of every register and unregister call with its record line, before the
    // call takes the table lock: tests use it to act while a registration is under way.
    void on_call(std::function<void(const std::string&)> hook);

    // Calls the handler as the keyboard would, while holding the table lock. False, and no
    // call, when the text does not parse or its shortcut is not registered.
    bool press(shell::App& app, std::string_view text);
    bool release(shell::App& app, std::string_view text);

    // "register TEXT" and "unregister TEXT" lines, in call order.
    std::vector<std::string> calls() const;
    std::vector<Shortcut> registered() const;

  private:
    using TableChange = std::expected<void, std::string> (RecordingShortcutService::*)(
        std::string_view text, const Shortcut& shortcut);
    std::expected<void, std::string> change_table(std::string_view verb, std::string_view text,
                                                  TableChange change);
    std::expected<void, std::string> register_parsed(std::string_view text,
                                                     const Shortcut& shortcut);
    std::expected<void, std::string> unregister_parsed(std::string_view text,
                                                       const Shortcut& shortcut);
    void record_call(const std::string& line);
    bool deliver(shell::App& app, std::string_view text, ShortcutState state);

    ShortcutHandler handler_;
    mutable std::mutex calls_mutex_;
    std::vector<std::string> calls_;
    std::function<void(const std::string&)> hook_;
    mutable std::mutex table_mutex_;
    std::vector<Shortcut> table_;
    std::vector<Shortcut> held_elsewhere_;
};

} // namespace nesk::shortcuts
