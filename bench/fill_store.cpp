// Fills a data folder's store for the benchmarks of the real program: `--days` days ending today
// (today's twenty items all open) and `--notes` notes, written through the store's own savers.
//
//   nesk-bench-fill --data-dir DIR [--days N] [--notes N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_data.h"
#include "store/store.h"

int main(int argc, char** argv) {
    std::string data_dir;
    int days = 1;
    int notes = 0;
    for (int index = 1; index + 1 < argc; index += 2) {
        if (std::strcmp(argv[index], "--data-dir") == 0)
            data_dir = argv[index + 1];
        else if (std::strcmp(argv[index], "--days") == 0)
            days = std::max(1, std::atoi(argv[index + 1]));
        else if (std::strcmp(argv[index], "--notes") == 0)
            notes = std::max(0, std::atoi(argv[index + 1]));
    }
    if (data_dir.empty()) {
        std::fprintf(stderr, "usage: %s --data-dir DIR [--days N] [--notes N]\n", argv[0]);
        return 2;
    }
    auto db = nesk::store::open_store(data_dir);
    if (!db) {
        std::fprintf(stderr, "%s: %s\n", db.error().message.c_str(), db.error().detail.c_str());
        return 1;
    }
    auto map = nesk::bench::make_day_map(days, nesk::bench::today_key());
    if (auto saved = nesk::store::save_nesks(db->get(), map); !saved) {
        std::fprintf(stderr, "saving the days failed: %s\n", saved.error().c_str());
        return 1;
    }
    if (auto saved = nesk::store::save_notes(db->get(), nesk::bench::make_notes(notes)); !saved) {
        std::fprintf(stderr, "saving the notes failed: %s\n", saved.error().c_str());
        return 1;
    }
    return 0;
}
