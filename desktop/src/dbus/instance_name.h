// One running program per data folder, found by a name on the session bus that is made from the
// folder: a second start hands its request to the program that holds the name instead of opening
// the same store, and `nesk --show` reaches the running program the same way.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nesk::dbus {

// What another start asks of the running program: a window name of the command line, or the
// empty text to bring the main window forward, with the activation token that start was given
// (empty for none; as the bus carried it, unchecked). False for a name it does not know.
using InstanceHandler =
    std::function<bool(std::string_view show, std::string_view activation_token)>;

// The name, held for the rest of the process.
class InstanceName {
  public:
    virtual ~InstanceName() = default;
    // Requests are answered on the event-loop thread by this handler; those that came before it
    // was given wait for it.
    virtual void serve(InstanceHandler handler) = 0;
};

enum class ClaimFailure {
    no_bus,       // no session bus: nothing can be shared, and nothing guards the store
    held_already, // another program holds the name for this data folder
    refused,      // the bus refused the name or the object
};

std::expected<std::unique_ptr<InstanceName>, ClaimFailure>
claim_instance_name(std::string_view identifier, const std::filesystem::path& data_dir);

// Asks the program holding the name for this data folder to act on `show` with the activation
// token (see InstanceHandler); fails with a text for the user when none runs or it did not
// answer.
std::expected<void, std::string> send_instance_request(std::string_view identifier,
                                                       const std::filesystem::path& data_dir,
                                                       std::string_view show,
                                                       std::string_view activation_token);

} // namespace nesk::dbus
