// Opens the store the way set-up does, with the data folder given as argv[1], so that a test
// can watch a fatal start-up failure end a real process.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/open_store.h"
#include "shell/app.h"
#include "store/store.h"

namespace {

class DriverApp final : public nesk::shell::App {
  public:
    explicit DriverApp(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

    std::shared_ptr<nesk::shell::Window> get_window(std::string_view) override { return nullptr; }
    void emit(std::string_view) override {}
    std::optional<std::filesystem::path> app_data_dir() override { return data_dir_; }
    void exit(int) override {}
    nesk::shell::StateRegistry& states() override { return states_; }
    std::optional<nesk::shell::Icon> default_window_icon() override { return std::nullopt; }
    std::expected<void, std::string> create_tray(nesk::shell::TrayIconSpec) override { return {}; }

  private:
    std::filesystem::path data_dir_;
    nesk::shell::StateRegistry states_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA_DIR\n", argv[0]);
        return 2;
    }
    DriverApp app(argv[1]);
    nesk::store::Database db = nesk::app::init_database(app);
    return db ? 0 : 1;
}
