// The shell's table of shared state objects, one per type, kept for the life of the process.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

#include "platform/diagnostics.h"

namespace nesk::shell {

// The name under which a state type appears in the shell's messages. Each registered type
// specialises this.
template <class T> struct StateName;

class StateRegistry {
  public:
    // Registers the state; false (and the new object dropped) when the type already has one.
    template <class T> bool manage(std::shared_ptr<T> state) {
        std::lock_guard lock(mutex_);
        return states_.try_emplace(typeid(T), std::move(state)).second;
    }

    // The registered state, or null when the type has none.
    template <class T> std::shared_ptr<T> try_get() const {
        std::lock_guard lock(mutex_);
        auto found = states_.find(typeid(T));
        if (found == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

    // The registered state; asking before it is registered is a programming error.
    template <class T> std::shared_ptr<T> get() const {
        if (auto state = try_get<T>()) return state;
        platform::fatal(std::string("state not registered: ") + StateName<T>::value);
    }

    // Registers the state; a second registration of one type is a programming error.
    template <class T> void manage_once(std::shared_ptr<T> state) {
        if (!manage(std::move(state)))
            platform::fatal(std::string("state already registered: ") + StateName<T>::value);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

} // namespace nesk::shell
