// The system-wide shortcut service on X11: key grabs on the root window, key events through a
// GDK event filter, registrations carried out on the event-loop thread.
#pragma once

#include <memory>

#include "shortcuts/service.h"

namespace nesk::shortcuts {

class X11ShortcutService : public ShortcutService {
  public:
    explicit X11ShortcutService(ShortcutHandler handler);
    ~X11ShortcutService() override;

    // On the event-loop thread once GTK is initialised: takes the display and installs the key
    // event filter. Presses reach the handler with this application handle.
    void attach(shell::App& app);

    std::expected<void, std::string> register_shortcut(std::string_view text) override;
    std::expected<void, std::string> unregister_shortcut(std::string_view text) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nesk::shortcuts
