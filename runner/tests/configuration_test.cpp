// Configurations as written on the command line and in a file, and the
// shuffled order of the configurations within a round.
#include <algorithm>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "plan/configuration.hpp"
#include "measure/rounds.hpp"
#include "test_support.hpp"

namespace {

using suite::ConfigurationSpec;
using suite::parse_configuration;

// One row of the parsing table: the text as typed and the three fields it must yield. An empty
// build_dir or env means the text gave none.
struct Written {
    const char* text;
    std::string name;
    std::string build_dir;
    std::vector<std::string> env;
};

TEST(Configuration, ParsesNameBuildAndEnvironment) {
    // The fourth row packs in the edge cases: a space before the first colon, two spaces between
    // words, a value that itself holds ':' and '=', and an empty value, kept as "M_1=". Only the
    // first colon ends the name.
    const std::vector<Written> table{
        {"base", "base", "", {}},
        {"clang: build/clang", "clang", "build/clang", {}},
        {"je:LD_PRELOAD=/usr/lib/libje.so.2", "je", "", {"LD_PRELOAD=/usr/lib/libje.so.2"}},
        {"t : ../b  GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.arena_max=1 M_1=",
         "t",
         "../b",
         {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.arena_max=1", "M_1="}},
        // Not a variable name before the '=': a folder.
        {"odd: ./A=B", "odd", "./A=B", {}},
        {"num: 1X=2", "num", "1X=2", {}},
    };
    for (const auto& w : table) {
        SCOPED_TRACE(w.text);
        const ConfigurationSpec wanted = parse_configuration(w.text);
        EXPECT_EQ(wanted.name, w.name);
        EXPECT_EQ(wanted.build_dir, w.build_dir);
        EXPECT_EQ(wanted.env, w.env);
    }
    // Neither word is an assignment, so both would be build folders, and a configuration has room
    // for one.
    EXPECT_THROW(parse_configuration("two: build/a build/b"), std::invalid_argument);
}

TEST(Configuration, NamesMustBeUniqueAndPlain) {
    EXPECT_NO_THROW(suite::check_configurations({{"gcc-O2", "", {}}, {"clang_14.0+lto", "", {}}}));
    // A colon ends the name on the command line, so "x:y" could not be told from name x with
    // folder y.
    for (const char* bad : {"", "a b", "a/b", "x:y"}) {
        EXPECT_THROW(suite::check_configurations({{bad, "", {}}}), std::invalid_argument) << bad;
    }
    // The build folders differ here, yet the repeated name alone is enough to refuse the pair.
    EXPECT_THROW(suite::check_configurations({{"a", "", {}}, {"a", "b", {}}}), std::invalid_argument);
}

TEST(Configuration, FileResolvesBuildFoldersBesideItself) {
    suite::testing::TempDir dir;
    const auto file = dir.write("matrix.json", R"({"configurations": [
        {"name": "glibc"},
        {"name": "clang", "build_dir": "../build/clang"},
        {"name": "abs", "build_dir": "/opt/b", "env": ["MALLOC_ARENA_MAX=1"]}]})");
    const auto requested = suite::load_configuration_file(file);
    ASSERT_EQ(requested.size(), 3u);
    EXPECT_EQ(requested[0].name, "glibc");
    // A missing build_dir stays empty instead of turning into the file's own folder.
    EXPECT_EQ(requested[0].build_dir, "");
    // Compared as strings, so the ".." must be folded away: a file in /tmp/x gives
    // /tmp/build/clang.
    EXPECT_EQ(requested[1].build_dir, (dir.path().parent_path() / "build/clang").string());
    EXPECT_EQ(requested[2].build_dir, "/opt/b");
    EXPECT_EQ(requested[2].env, std::vector<std::string>{"MALLOC_ARENA_MAX=1"});

    for (const char* bad : {R"({"configurations": []})", R"({"configurations": [{"name": "a", "bild_dir": "x"}]})",
                            R"({"configs": [{"name": "a"}]})", R"({"configurations": [{"name": "a", "env": ["X"]}]})",
                            "not json"}) {
        // std::invalid_argument is not a std::runtime_error, so letting one escape from the loader
        // would fail here. Unknown keys such as bild_dir are errors too, not ignored.
        EXPECT_THROW(suite::load_configuration_file(dir.write("bad.json", bad)), std::runtime_error) << bad;
    }
}

// Every round is a permutation; the same seed gives the same rounds; and over
// many rounds every configuration runs in every position.
TEST(RoundOrder, ShufflesEveryRoundReproducibly) {
    suite::RoundOrder a(7), b(7);
    std::set<std::pair<std::size_t, std::size_t>> seen;  // (position, configuration)
    for (int r = 0; r < 200; ++r) {
        const auto order = a.next(4);
        // Both generators must advance once per round, or their sequences would no longer line up.
        EXPECT_EQ(order, b.next(4));
        auto sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::size_t>{0, 1, 2, 3}));
        for (std::size_t i = 0; i < order.size(); ++i) {
            seen.insert({i, order[i]});
        }
    }
    // 4 positions times 4 configurations. With uniform shuffles a given pair is missed in all 200
    // rounds with probability 0.75^200, about 1e-25.
    EXPECT_EQ(seen.size(), 16u);
    EXPECT_EQ(suite::RoundOrder(1).next(1), std::vector<std::size_t>{0});
}

}  // namespace
