#include "platform/platform.h"
#include "support.h"

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace nesk::platform {

void PrintTo(const DirEntry& entry, std::ostream* out) {
    *out << '{' << entry.name << (entry.is_dir ? ", folder}" : ", file}");
}

namespace {

namespace fs = std::filesystem;

class ListDirectory : public testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

    fs::path path(const std::string& name) const { return folder_.path() / name; }
    void file(const std::string& name) const { std::ofstream(path(name)) << "x"; }
    void folder(const std::string& name) const { fs::create_directory(path(name)); }
    void link(const std::string& name, const std::string& target) const {
        fs::create_symlink(target, path(name));
    }
    std::vector<DirEntry> listed() const { return list_directory(folder_.path().string()); }
    std::vector<DirEntry> sorted() const { return sorted_dir_entries(listed()); }

    testing_support::TempFolder folder_;
};

std::vector<std::string> names(const std::vector<DirEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries)
        result.push_back(entry.name);
    return result;
}

TEST_F(ListDirectory, FoldersFirstThenByLowerCasedName) {
    file("b.txt");
    file("A.txt");
    folder("src");
    folder("Docs");
    EXPECT_EQ(sorted(), (std::vector<DirEntry>{
                            {"Docs", true}, {"src", true}, {"A.txt", false}, {"b.txt", false}}));
}

TEST_F(ListDirectory, LinksAreNeverFolders) {
    folder("zeta");
    file("plain");
    link("alpha", "zeta");
    link("beta", "plain");
    link("gamma", "missing");
    link("delta", path("zeta").string());
    EXPECT_EQ(sorted(), (std::vector<DirEntry>{{"zeta", true},
                                               {"alpha", false},
                                               {"beta", false},
                                               {"delta", false},
                                               {"gamma", false},
                                               {"plain", false}}));
}

TEST_F(ListDirectory, NamesEqualAfterLowerCasingKeepTheSystemsOrder) {
    for (const char* name : {"readme", "README", "ReadMe", "rEADME", "ΟΔΟΣ", "οδος"})
        file(name);
    auto listed_names = names(listed());
    auto sorted_names = names(sorted_dir_entries(listed()));
    auto in_listed_order = [&](std::vector<std::string> group) {
        std::ranges::sort(group, {}, [&](const std::string& name) {
            return std::ranges::find(listed_names, name) - listed_names.begin();
        });
        return group;
    };
    auto readmes = in_listed_order({"readme", "README", "ReadMe", "rEADME"});
    auto sigmas = in_listed_order({"ΟΔΟΣ", "οδος"});
    std::vector<std::string> expected(readmes);
    expected.insert(expected.end(), sigmas.begin(), sigmas.end());
    EXPECT_EQ(sorted_names, expected);
}

TEST_F(ListDirectory, NamesThatAreNotUtf8GetReplacementCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\xC3(", "\uFFFD("},
        {"\xE2\x82x", "\uFFFDx"},                 // one truncated sequence, one replacement
        {"\xED\xA0\x80s", "\uFFFD\uFFFD\uFFFDs"}, // an encoded surrogate is three bad bytes
        {"\xC0\xAFo", "\uFFFD\uFFFDo"},           // an overlong form likewise
        {"t\xF0\x9F\x98", "t\uFFFD"},
        {"é€😀", "é€😀"},
    };
    std::vector<std::string> expected;
    for (const auto& [raw, shown] : cases) {
        file(raw);
        expected.push_back(shown);
    }
    auto listed_names = names(listed());
    std::ranges::sort(listed_names);
    std::ranges::sort(expected);
    EXPECT_EQ(listed_names, expected);
}

TEST_F(ListDirectory, UnlistableFoldersGiveNothing) {
    file("plain");
    const std::string cases[] = {path("missing").string(), path("plain").string(),
                                 path("plain").string() + "/", "",
                                 // cut at the NUL this would name the scratch folder itself
                                 folder_.path().string() + std::string(1, '\0') + "x"};
    for (const auto& target : cases)
        EXPECT_TRUE(list_directory(target).empty()) << target;
}

TEST_F(ListDirectory, EmptyFolderGivesNothing) {
    EXPECT_TRUE(listed().empty());
}

TEST_F(ListDirectory, FolderWithoutReadPermissionGivesNothing) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    folder("closed");
    file("closed/inside");
    fs::permissions(path("closed"), fs::perms::none);
    EXPECT_TRUE(list_directory(path("closed").string()).empty());
    fs::permissions(path("closed"), fs::perms::owner_all);
}

struct SortCase {
    const char* name;
    std::vector<DirEntry> entries;
    std::vector<DirEntry> sorted;
};

class SortedDirEntries : public testing::TestWithParam<SortCase> {};

TEST_P(SortedDirEntries, Orders) {
    EXPECT_EQ(sorted_dir_entries(GetParam().entries), GetParam().sorted);
}

INSTANTIATE_TEST_SUITE_P(
    Order, SortedDirEntries,
    testing::Values(SortCase{"prefixFirst",
                             {{"ABC.txt", false}, {"abc", false}},
                             {{"abc", false}, {"ABC.txt", false}}},
                    SortCase{"foldersBeforeFiles",
                             {{"a", false}, {"Z", true}, {"b", false}, {"y", true}},
                             {{"y", true}, {"Z", true}, {"a", false}, {"b", false}}},
                    SortCase{"bytesNotCollation",
                             {{"é.txt", false}, {"Z.txt", false}, {"e.txt", false}},
                             {{"e.txt", false}, {"Z.txt", false}, {"é.txt", false}}},
                    SortCase{"tiesKeepOrder",
                             {{"b", false}, {"B", false}, {"a", false}},
                             {{"a", false}, {"b", false}, {"B", false}}},
                    SortCase{"tiesKeepOrderReversed",
                             {{"B", false}, {"b", false}},
                             {{"B", false}, {"b", false}}},
                    // The final sigma lower-cases to ς (CF 82), before σ (CF 83).
                    SortCase{"finalSigmaCounts",
                             {{"οδοσ", false}, {"ΟΔΟΣ", false}},
                             {{"ΟΔΟΣ", false}, {"οδοσ", false}}},
                    SortCase{"dottedCapitalIIsTwoCharacters",
                             {{"İb", false}, {"ic", false}},
                             {{"ic", false}, {"İb", false}}},
                    SortCase{"empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace nesk::platform
