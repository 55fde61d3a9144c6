// Configurations the suite builds itself: the recipe's syntax and its
// refusals, the cache key, the matrix's names, the build cache's safety,
// the refusal of a preload that cannot load, and real builds of one small
// program through a recipe (built, then reused; a failing flag refused with
// the log's tail).
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "build/build_cache.hpp"
#include "build/command.hpp"
#include "build/recipe_build.hpp"
#include "model/number_format.hpp"
#include "plan/configuration.hpp"
#include "plan/matrix.hpp"
#include "run/build_configurations.hpp"
#include "run/resume.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using suite::BuildRecipe;
using suite::ConfigurationSpec;
using suite::parse_configuration;
using suite::testing::FakeProgram;
using suite::testing::TempDir;

// It keeps what a build reports, in the order it came, so that a test can check whether progress
// was shown and how many notes there were. Pass a new one to each build whose messages are to be
// told apart.
struct Told : suite::BuildObserver {
    std::vector<std::string> updates, notes;
    void update(const std::string& line) override { updates.push_back(line); }
    void note(const std::string& line) override { notes.push_back(line); }
};

struct RecipeWritten {
    const char* text;
    BuildRecipe recipe;
    std::vector<std::string> env;
};

// The values fill BuildRecipe by position: compiler, compile flags, link flags, build type,
// revision, repository. They are all strings, so if the fields were reordered this would still
// compile and put values in the wrong places.
BuildRecipe recipe_of(std::string cxx, std::string cxxflags = "", std::string ldflags = "", std::string type = "",
                      std::string rev = "", std::string repo = "") {
    return {std::move(cxx), std::move(cxxflags), std::move(ldflags), std::move(type), std::move(rev), std::move(repo)};
}

TEST(Recipe, ParsesBuildSettingsApartFromTheEnvironment) {
    // Quotes of either kind hold a value with spaces together and are not part of it. In the q row
    // the configuration reads build.cxxflags="-DX=\"a b\"" and the value becomes -DX="a b", the
    // escaped quotes staying. In the e row a build setting without a value still makes a recipe.
    const std::vector<RecipeWritten> table{
        {"c: build.cxx=clang++", recipe_of("clang++"), {}},
        // CXX= is the programs' environment, never the build's compiler.
        {"c: build.cxx=clang++ CXX=g++", recipe_of("clang++"), {"CXX=g++"}},
        {"f: build.cxxflags=\"-O3 -march=native\" build.ldflags='-Wl,-z,now -static'",
         recipe_of("", "-O3 -march=native", "-Wl,-z,now -static"), {}},
        {"q: build.cxxflags=\"-DX=\\\"a b\\\"\"", recipe_of("", "-DX=\"a b\""), {}},
        {"r: build.rev=HEAD~3 build.repo=/src/suite build.type=Debug", recipe_of("", "", "", "Debug", "HEAD~3", "/src/suite"),
         {}},
        {"e: build.ldflags= LD_PRELOAD=/x.so", recipe_of(""), {"LD_PRELOAD=/x.so"}},
    };
    for (const auto& w : table) {
        SCOPED_TRACE(w.text);
        const ConfigurationSpec wanted = parse_configuration(w.text);
        // This has to be an ASSERT, because the next line reads through the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE(wanted.recipe.has_value());
        EXPECT_EQ(*wanted.recipe, w.recipe) << suite::recipe_summary(*wanted.recipe);
        EXPECT_EQ(wanted.env, w.env);
        EXPECT_EQ(wanted.build_dir, "");
    }
    // Without build.KEY= there is no recipe: a folder named build.old stays a folder.
    const ConfigurationSpec plain = parse_configuration("old: build.old CXX=clang++");
    EXPECT_FALSE(plain.recipe.has_value());
    EXPECT_EQ(plain.build_dir, "build.old");
    EXPECT_EQ(plain.env, std::vector<std::string>{"CXX=clang++"});
}

TEST(Recipe, RefusesWhatCannotBeBuiltOrWouldChangeTheResults) {
    // Each row pairs a configuration with a piece of the message that must name the culprit. The
    // floating-point flags are refused since they let the compiler change computed results, and
    // then builds could not be compared by their output. -Ofast is among them because it turns on
    // -ffast-math.
    const std::vector<std::pair<const char*, const char*>> table{
        {"a: build.cxxflag=-O3", "unknown build setting 'build.cxxflag'"},
        {"a: build/x build.cxx=g++", "one or the other"},
        {"a: build.cxxflags=\"-O3", "unclosed"},
        {"a: build.cxxflags=\"-O3 -ffast-math\"", "-ffast-math"},
        {"a: build.cxxflags=-Ofast", "-Ofast"},
        {"a: build.cxxflags=-ffp-contract=fast", "-ffp-contract=fast"},
        // GCC links a start file that flushes denormals to zero.
        {"a: build.ldflags=-ffast-math", "-ffast-math"},
        {"a: build.type=Fast", "build type 'Fast'"},
    };
    for (const auto& [text, said] : table) {
        SCOPED_TRACE(text);
        // The exception is caught by hand because its text matters too. ADD_FAILURE is reached
        // only if the configuration was accepted, and an exception of another type leaves the test
        // and fails it.
        try {
            parse_configuration(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
        }
    }
}

TEST(Recipe, FileTakesRecipesWithFlagListsAndRepositoriesBesideIt) {
    TempDir dir;
    const auto file = dir.write("matrix.json", R"({"configurations": [
        {"name": "gcc", "build": {"cxx": "g++", "cxxflags": ["-O3", "-march=native"]}},
        {"name": "old", "build": {"rev": "v1", "repo": "../suite"}, "env": ["X=1"]}]})");
    const auto requested = suite::load_configuration_file(file);
    ASSERT_EQ(requested.size(), 2u);
    // A list of flags is joined with single spaces, so it gives the same recipe as the flags
    // written in one string.
    EXPECT_EQ(*requested[0].recipe, recipe_of("g++", "-O3 -march=native"));
    // A relative repository is taken from the folder of the configuration file, not from the
    // current one. The file is in DIR, so "../suite" means the suite folder beside DIR. Nothing
    // creates that folder here, so loading the file must not need it.
    EXPECT_EQ(requested[1].recipe->repository, (dir.path().parent_path() / "suite").string());
    EXPECT_EQ(requested[1].env, std::vector<std::string>{"X=1"});
    // A matrix in the file: its combinations after the file's configurations.
    const auto crossed = suite::load_configuration_file(dir.write("crossed.json", R"({
        "configurations": [{"name": "plain"}],
        "matrix": [{"build.cxx": ["g++", "clang++"]}, {"build.cxxflags": ["-O2", "-O3 -march=native"]},
                   {"build.repo": "../suite"}]})"));
    std::vector<std::string> names;
    for (const auto& c : crossed) {
        names.push_back(c.name);
    }
    // The first axis changes slowest: g++ with both flag sets, then clang++ with both. The
    // repository has one value and adds nothing to the names, and the "=" in -march=native is
    // written "_".
    EXPECT_EQ(names, (std::vector<std::string>{"plain", "g++-O2", "g++-O3-march_native", "clang++-O2",
                                               "clang++-O3-march_native"}));
    // Index 4 is the last combination, after plain and three others: the second compiler with the
    // second flags. It also shows that the repository of the matrix is resolved against the file's
    // folder.
    EXPECT_EQ(*crossed[4].recipe, recipe_of("clang++", "-O3 -march=native", "", "", "",
                                            (dir.path().parent_path() / "suite").string()));
    // Rejected in turn: an axis without the build. prefix, two axes in one object, a refused flag
    // in an axis, an unknown build key, a build folder together with a recipe, a refused flag in a
    // recipe, and a number where text is due. The kind of exception is left open.
    for (const char* bad : {R"({"matrix": [{"cxx": ["g++"]}]})", R"({"matrix": [{"build.cxx": ["g++"], "X": ["1"]}]})",
                            R"({"matrix": [{"build.cxxflags": ["-Ofast"]}]})",
                            R"({"configurations": [{"name": "a", "build": {"cc": "gcc"}}]})",
                            R"({"configurations": [{"name": "a", "build_dir": "b", "build": {"cxx": "g++"}}]})",
                            R"({"configurations": [{"name": "a", "build": {"cxxflags": "-Ofast"}}]})",
                            R"({"configurations": [{"name": "a", "build": {"cxx": 3}}]})"}) {
        EXPECT_ANY_THROW(suite::load_configuration_file(dir.write("bad.json", bad))) << bad;
    }
}

// It returns a new value on each call, so a test can alter its copy and still compare with the
// original. The strings fill the fields by position.
suite::BuildIdentity identity() {
    return {"4b825dc642cb6eb9a060e54bf8d69288fbee4904", "/usr/bin/g++", "/usr/bin/x86_64-linux-gnu-g++-12",
            "g++ (Debian 12.2.0-14) 12.2.0\n", "-O2 -DNDEBUG", "", "Release", "GNU ld (GNU Binutils) 2.40\n"};
}

// Each field of the identity changes the key; the same identity gives the
// same key, and texts that would run together if joined plainly do not.
TEST(BuildKey, ChangesWithEverythingThatChangesTheBinaries) {
    const std::string base = suite::build_key(identity());
    EXPECT_EQ(base.size(), 32u);
    EXPECT_TRUE(suite::is_build_key(base));
    EXPECT_EQ(suite::build_key(identity()), base);
    // Pointers to members let one loop change each field in turn. A field added to BuildIdentity
    // is not covered until it has a row here, and one left out of the key would let two different
    // builds share a cache entry.
    const std::vector<std::pair<const char*, std::string suite::BuildIdentity::*>> fields{
        {"source_tree", &suite::BuildIdentity::source_tree},
        {"compiler_path", &suite::BuildIdentity::compiler_path},
        {"compiler_real_path", &suite::BuildIdentity::compiler_real_path},
        {"compiler_version", &suite::BuildIdentity::compiler_version},
        {"cxxflags", &suite::BuildIdentity::cxxflags},
        {"ldflags", &suite::BuildIdentity::ldflags},
        {"build_type", &suite::BuildIdentity::build_type},
        {"linker_version", &suite::BuildIdentity::linker_version},
    };
    for (const auto& [name, member] : fields) {
        suite::BuildIdentity changed = identity();
        // Appending changes the field whatever it held before, the one for link flags included,
        // which starts out empty.
        changed.*member += "x";
        EXPECT_NE(suite::build_key(changed), base) << name;
    }
    // Written one after the other, the two flag fields give "-O2 -DNDEBUG -g" for both a and b.
    // They differ only in which field holds the -g, so the key has to mark where a field ends.
    suite::BuildIdentity a = identity(), b = identity();
    a.cxxflags = "-O2 -DNDEBUG -g";
    a.ldflags = "";
    b.cxxflags = "-O2 -DNDEBUG";
    b.ldflags = " -g";
    EXPECT_NE(suite::build_key(a), suite::build_key(b));
}

struct MatrixCase {
    std::vector<std::string> axes;
    std::vector<std::string> names;
};

TEST(Matrix, NamesEachCombinationByTheSettingsThatDiffer) {
    // A name is made from short forms: a path gives its last part, the flags of one value are
    // joined with "-", "=" and "~" become "_", and a variable without a value is called default.
    // If no axis has more than one value, as in the last row, the value itself is used so that the
    // name is not empty.
    const std::vector<MatrixCase> table{
        {{"build.cxx=g++,clang++", "build.cxxflags=-O2,-O3"}, {"g++-O2", "g++-O3", "clang++-O2", "clang++-O3"}},
        // An axis of one value is shared by all and names none.
        {{"build.cxx=/usr/lib/llvm-14/bin/clang++,g++", "build.ldflags=-static"}, {"clang++", "g++"}},
        {{"build.cxxflags=\"-O3 -march=native\",-O2"}, {"-O3-march_native", "-O2"}},
        {{"LD_PRELOAD=,/usr/lib/x86_64-linux-gnu/libjemalloc.so.2", "build.type=Release,Debug"},
         {"default-Release", "default-Debug", "libjemalloc.so.2-Release", "libjemalloc.so.2-Debug"}},
        {{"build.rev=HEAD~1,HEAD"}, {"HEAD_1", "HEAD"}},
        {{"build.cxxflags=-O2"}, {"-O2"}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.axes.front());
        std::vector<suite::MatrixAxis> axes;
        for (const auto& text : c.axes) {
            axes.push_back(suite::parse_matrix_axis(text));
        }
        std::vector<std::string> names;
        for (const auto& config : suite::expand_matrix(axes)) {
            names.push_back(config.name);
        }
        EXPECT_EQ(names, c.names);
        // Generated names must meet the same rules as names typed by the user, so the expanded set
        // goes through the check on configurations.
        EXPECT_NO_THROW(suite::check_configurations(suite::expand_matrix(axes)));
    }
}

TEST(Matrix, CrossesSettingsAndRefusesConfusion) {
    // The quotes keep the commas of -Wl,-z,now from splitting it into three values, so this axis
    // has one. That makes 2 x 1 x 2 = 4 combinations, with the last axis changing fastest: g++
    // with 1, g++ without the variable, then clang++ likewise.
    const auto specs = suite::expand_matrix({suite::parse_matrix_axis("build.cxx=g++,clang++"),
                                             suite::parse_matrix_axis("build.ldflags=\"-Wl,-z,now\""),
                                             suite::parse_matrix_axis("MALLOC_ARENA_MAX=1,")});
    ASSERT_EQ(specs.size(), 4u);
    EXPECT_EQ(*specs[1].recipe, recipe_of("g++", "", "-Wl,-z,now"));
    EXPECT_EQ(specs[0].env, std::vector<std::string>{"MALLOC_ARENA_MAX=1"});
    EXPECT_TRUE(specs[1].env.empty());  // an empty value leaves the variable out
    EXPECT_EQ(specs[2].recipe->cxx, "clang++");
    // In --config, cxx=... is an environment variable: the matrix will not take it for the compiler.
    for (const char* bad : {"cxx=g++,clang++", "cxxflags=-O2,-O3", "=a,b", "noequals", "build.cc=gcc",
                            "build.cxxflags=-O2,-Ofast"}) {
        // Parsing and expanding stand in one expression, so it does not matter which of the two
        // refuses the axis.
        EXPECT_THROW(suite::expand_matrix({suite::parse_matrix_axis(bad)}), std::invalid_argument) << bad;
    }
    // Both paths shorten to g++, which would give two configurations one name. They are refused
    // rather than left to be mixed up in the results.
    EXPECT_THROW(suite::expand_matrix({suite::parse_matrix_axis("build.cxx=a/g++,b/g++")}), std::invalid_argument);

    std::vector<ConfigurationSpec> configs = specs;
    // The list is reordered in place: the named configuration, last of the four, moves to the
    // front and the others keep their order, so g++-1 comes second. An unknown name throws.
    suite::put_baseline_first(configs, "clang++-default");
    EXPECT_EQ(configs.front().name, "clang++-default");
    EXPECT_EQ(configs[1].name, "g++-1");
    EXPECT_THROW(suite::put_baseline_first(configs, "icc"), std::invalid_argument);
}

// Through `suite run`: the matrix's configurations follow --config, named
// by their settings in the table and the result file; --baseline reorders.
TEST(Matrix, NamesTheRunsConfigurations) {
    TempDir dir;
    suite::testing::write_fake_build(dir, {{"p", {"print", "hi"}, "hi"}});
    const auto json = dir.path() / "m.json";
    const auto r = suite::testing::suite_command({"run", "--size", "test", "--runs", "1", "--build-dir",
                                                  dir.path().string(), "--config", "plain", "--matrix",
                                                  "MALLOC_ARENA_MAX=1,2", "--matrix", "MALLOC_TOP_PAD_=0,",
                                                  "--baseline", "2-0", "--json", json.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto report = suite::read_report(json);
    std::vector<std::string> names;
    for (const auto& c : report.configurations) {
        names.push_back(c.name);
    }
    // The matrix alone gives 1-0, 1-default, 2-0, 2-default after plain. Making 2-0 the baseline
    // takes it out of the middle and puts it first, and the others close up.
    EXPECT_EQ(names, (std::vector<std::string>{"2-0", "plain", "1-0", "1-default", "2-default"}));
    EXPECT_EQ(report.configurations[0].env, (std::vector<std::string>{"MALLOC_ARENA_MAX=2", "MALLOC_TOP_PAD_=0"}));
    // Index 3 is 1-default. Its second variable has no value, so it is missing from the
    // environment rather than set to nothing.
    EXPECT_EQ(report.configurations[3].env, std::vector<std::string>{"MALLOC_ARENA_MAX=1"});
    EXPECT_NE(r.out.find("2-0: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(baseline)"), std::string::npos) << r.out;
}

TEST(BuildCache, LiesWhereTheEnvironmentSays) {
    const auto env = [](std::vector<std::pair<std::string, std::string>> vars) {
        return [vars](const char* name) -> const char* {
            for (const auto& [n, v] : vars) {
                if (n == name) {
                    return v.c_str();
                }
            }
            return nullptr;
        };
    };
    // The order of precedence is the folder given, then SUITE_BUILD_CACHE, then XDG_CACHE_HOME,
    // then HOME. These rows set a lower choice beside the one expected, so a wrong order would
    // show.
    EXPECT_EQ(suite::build_cache_dir("/given", env({{"SUITE_BUILD_CACHE", "/s"}})), "/given");
    EXPECT_EQ(suite::build_cache_dir("", env({{"SUITE_BUILD_CACHE", "/s"}, {"HOME", "/h"}})), "/s");
    EXPECT_EQ(suite::build_cache_dir("", env({{"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}})), "/x/suite/builds");
    // A relative XDG_CACHE_HOME is ignored, as its standard says.
    EXPECT_EQ(suite::build_cache_dir("", env({{"XDG_CACHE_HOME", "x"}, {"HOME", "/h"}})), "/h/.cache/suite/builds");
    // With nothing to go by the call throws instead of picking a folder of its own.
    EXPECT_THROW(suite::build_cache_dir("", env({})), std::runtime_error);
}

TEST(BuildCache, IsTheUsersAloneAndRemovesOnlyItsEntries) {
    TempDir dir;
    // Neither folder exists yet, so opening the cache has to create the one above it as well.
    const auto cache = dir.path() / "a" / "builds";
    suite::open_build_cache(cache);
    struct stat st {};
    ASSERT_EQ(stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Once others may write into the cache, opening it is refused and not quietly put right,
    // because its contents may already have been changed. The mode is restored afterwards so that
    // the next checks fail or pass for their own reason.
    chmod(cache.c_str(), 0777);
    EXPECT_THROW(suite::open_build_cache(cache), std::runtime_error);
    chmod(cache.c_str(), 0700);
    // A folder above that others may write into could have the cache replaced; a sticky one (/tmp) not.
    chmod((dir.path() / "a").c_str(), 0777);
    EXPECT_THROW(suite::open_build_cache(cache), std::runtime_error);
    chmod((dir.path() / "a").c_str(), 01777);
    EXPECT_NO_THROW(suite::open_build_cache(cache));
    chmod((dir.path() / "a").c_str(), 0700);
    // Used through its real path from then on, whatever link led there.
    std::filesystem::create_directory_symlink(cache, dir.path() / "link");
    EXPECT_EQ(suite::open_build_cache(dir.path() / "link"), std::filesystem::canonical(cache));

    const std::string key(32, 'a');
    std::filesystem::create_directories(cache / key);
    const auto outside = dir.write("precious", "kept");
    // Removing the entry must delete this link and not follow it. The text of the file outside is
    // checked at the end.
    std::filesystem::create_symlink(outside, cache / key / "link");
    // The name has the form of a key, but it is a link to the folder above the cache. Following it
    // when removing would delete the whole test folder.
    std::filesystem::create_symlink(dir.path(), cache / std::string(32, 'b'));
    // In order: a path out of the cache, the parent folder, a key one character short, a key that
    // is a symlink, and a well-formed key with no entry.
    for (const std::string& bad : std::vector<std::string>{"../precious", "..", std::string(31, 'a'), std::string(32, 'b'),
                                                           std::string(32, 'c')}) {
        EXPECT_THROW(suite::remove_cached_build(cache, bad), std::runtime_error) << bad;
    }
    suite::remove_cached_build(cache, key);
    EXPECT_FALSE(std::filesystem::exists(cache / key));
    EXPECT_EQ(suite::testing::file_text(outside), "kept");
    EXPECT_TRUE(std::filesystem::exists(dir.path()));
}

// An entry of the cache as a build leaves it, with `bytes` of build output.
void write_entry(const std::filesystem::path& cache, const std::string& key, const std::string& cxxflags,
                 const std::string& last_used, std::size_t bytes) {
    // This is the layout the tests rely on: CACHE/KEY/build for the output and
    // CACHE/KEY/entry.json for the record.
    const auto dir = cache / key;
    std::filesystem::create_directories(dir / "build");
    // The stream is a temporary and is closed at the end of the statement, so the bytes are on
    // disk before the sizes are counted.
    std::ofstream(dir / "build" / "out.bin") << std::string(bytes, 'x');
    // The record carries the key too, and it matches the name of the entry's folder.
    const suite::RecipeRecord record{recipe_of("g++", cxxflags), "/usr/bin/g++", "g++ 12", "c0ffee00", "t", key};
    const nlohmann::json entry = {{"record", suite::recipe_record_json(record)}, {"programs", {"spectral"}},
                                  {"state", "ready"}, {"created", last_used}, {"last_used", last_used}};
    std::ofstream(dir / "entry.json") << entry.dump();
}

// `suite builds`: what the cache holds and how big, and removing by key,
// by the start of one, or by age; never anything that is not an entry.
TEST(BuildsCommand, ListsSizesAndRemovesOldBuilds) {
    TempDir dir;
    const auto cache = dir.path() / "cache";
    suite::open_build_cache(cache);
    const std::string old_key = "0123456789abcdef0123456789abcdef", new_key = "fedcba9876543210fedcba9876543210";
    // One date is far in the past and one far in the future, so which entry counts as old does not
    // depend on the day the test runs.
    write_entry(cache, old_key, "-O2", "2020-01-01T00:00:00Z", 1000);
    write_entry(cache, new_key, "-O3", "2999-01-01T00:00:00Z", 5000);
    // A folder whose name is not a key must be neither listed nor counted nor removed. It should
    // still be there at the end.
    std::filesystem::create_directories(cache / "not-a-key");
    const std::vector<std::string> at{"builds", "--build-cache", cache.string()};
    // Each call gets the subcommand and this test's cache in front of its own options, so the
    // user's real cache is not touched.
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), at.begin(), at.end());
        return suite::testing::suite_command(more);
    };

    const auto listed = with({});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto lines = suite::testing::lines_of(listed.out);
    // Two builds give five lines: the summary, two more lines, then the entries at index 3 and 4.
    // The ASSERT guards the indexing below.
    ASSERT_EQ(lines.size(), 5u) << listed.out;
    // Each entry: its build output and its entry.json, whose size is counted too.
    const auto entry_bytes = [&](const std::string& key) { return std::filesystem::file_size(cache / key / "entry.json"); };
    // The build outputs are 1000 and 5000 bytes, hence 6000, and the two entry files are measured
    // because their length depends on the JSON written.
    const auto total = 6000 + entry_bytes(old_key) + entry_bytes(new_key);
    EXPECT_EQ(lines[0], "build cache " + cache.string() + ": 2 builds, " + suite::format_bytes(static_cast<double>(total)));
    // Runs of spaces are reduced first, so the column widths do not matter. The first 45
    // characters reach four characters into the commit, c0ffee00, and the key is shown by its
    // first 12.
    EXPECT_EQ(suite::testing::words_of(lines[3]).substr(0, 45), "fedcba987654 cxx=g++ cxxflags=-O3 g++ 12 c0ff") << lines[3];
    EXPECT_NE(lines[4].find("0123456789ab"), std::string::npos);  // least recently used last

    // A wrong start of a key, a folder that exists but is no entry, and no key at all are errors
    // with status 2. The last must not be taken as a start that fits each entry.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{"--remove", "0123x"}, "no cached build has the key '0123x'"},
        {{"--remove", "not-a-key"}, "no cached build has the key 'not-a-key'"},
        {{"--remove", ""}, "no cached build has the key ''"},
    };
    for (const auto& [args, said] : refused) {
        const auto r = with(args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    }
    const auto aged = with({"--older-than", "30"});
    EXPECT_EQ(aged.status, 0) << aged.err;
    // The printed path is the canonical one, as the cache is used through its real path. The
    // temporary folder may itself be reached through a symlink, so the expected text has to be
    // resolved as well.
    EXPECT_EQ(aged.out, "removed " + (std::filesystem::canonical(cache) / old_key).string() + "\n");
    // Four characters are enough here, because just one entry is left and its key begins with
    // them.
    const auto by_start = with({"--remove", "fedc"});
    EXPECT_EQ(by_start.status, 0) << by_start.err;
    EXPECT_FALSE(std::filesystem::exists(cache / new_key));
    EXPECT_TRUE(std::filesystem::exists(cache / "not-a-key"));
    EXPECT_EQ(suite::testing::lines_of(with({}).out).front(), "build cache " + cache.string() + ": 0 builds, 0 B");
}

// A preload that cannot load would fail every case as an output mismatch:
// it is refused before the first run, naming the library.
TEST(Preload, RefusedBeforeTheFirstRunNamingTheLibrary) {
    TempDir dir;
    suite::testing::write_fake_build(dir, {{"p", {"print", "hi"}, "hi"}});
    const auto not_a_library = dir.write("libnot.so.1", "text, not ELF");
    // Three ways a preload can fail: a path with no file, a file that is not a library, and a bare
    // name that the loader has to search for. Each message must still name the library.
    const std::vector<std::pair<std::string, std::string>> table{
        {"LD_PRELOAD=/usr/lib/libjemalloc.so.9", "/usr/lib/libjemalloc.so.9 cannot be read"},
        {"LD_PRELOAD=" + not_a_library.string(), "cannot preload " + not_a_library.string()},
        {"LD_PRELOAD=libno-such-library.so.3", "libno-such-library.so.3"},
    };
    for (const auto& [env, said] : table) {
        SCOPED_TRACE(env);
        // The plain configuration comes first and could run. Empty standard output shows that the
        // fault in x stopped the whole command before plain was measured.
        const auto r = suite::testing::suite_command(
            {"run", "--size", "test", "--runs", "1", "--build-dir", dir.path().string(), "--config", "plain",
             "--config", "x: " + env});
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("configuration 'x'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A library that loads is no reason to refuse: the C library's own, through
    // the loader's $LIB, and the suite's heap counter beside it.
    const std::string counter = (std::filesystem::path(suite::testing::suite_binary).parent_path() /
                                 "libsuite-heap-counter.so").string();
    for (const std::string& env : {std::string("LD_PRELOAD=/$LIB/libm.so.6"), "LD_PRELOAD=" + counter}) {
        const auto r = suite::testing::suite_command(
            {"run", "--size", "test", "--runs", "1", "--build-dir", dir.path().string(), "--config", "x: " + env});
        EXPECT_EQ(r.status, 0) << env << r.out << r.err;
    }
    // Spaces and colons both separate the entries, and the empty pieces between or around them are
    // dropped. The text here has seven separators and yields three libraries.
    EXPECT_EQ(suite::preloaded_libraries(" /a.so:/b.so  c.so "), (std::vector<std::string>{"/a.so", "/b.so", "c.so"}));
}

// --resume continues a run only with the builds it had: a recipe whose
// key changed (a new compiler under the same name, other sources) is refused.
TEST(RecipeResume, RefusedWhenARecipesBuildChanged) {
    suite::Configuration was;
    was.name = "clang-O3";
    was.build = {{"binaries_id", "0123456789abcdef"}};
    was.recipe = suite::RecipeRecord{recipe_of("clang++", "-O3"), "/usr/bin/clang++", "clang 14", "c0ffee", "t1",
                                     std::string(32, 'a')};
    // A configuration compared with itself must pass, or the refusals below would prove nothing.
    EXPECT_NO_THROW(suite::check_same_configurations({was}, {was}));
    suite::Configuration rebuilt = was;
    // Only the key changes and the recipe's text stays the same. That is what happens when the
    // compiler behind a name is updated, so comparing the recipes alone would miss it.
    rebuilt.recipe->key = std::string(32, 'b');
    suite::Configuration plain = was;
    plain.recipe.reset();
    // Both rows compare with the same earlier run: one rebuilt under another key, and one that has
    // lost its recipe.
    for (const auto& [now, said] : std::vector<std::pair<suite::Configuration, std::string>>{
             {rebuilt, "its recipe's build differs"}, {plain, "it was built from a recipe, now it is not"}}) {
        try {
            suite::check_same_configurations({was}, {now});
            ADD_FAILURE() << said;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
        }
    }
    // The result file keeps the record as it was.
    suite::RunReport report;
    report.configurations = {was};
    TempDir dir;
    const auto file = dir.path() / "r.json";
    suite::write_report(report, file);
    const auto read = suite::read_report(file);
    // The record must survive writing and reading, because a later resume compares against what
    // the file holds. The ASSERT guards the reads through the optional below.
    ASSERT_TRUE(read.configurations[0].recipe.has_value());
    EXPECT_EQ(read.configurations[0].recipe->recipe, was.recipe->recipe);
    EXPECT_EQ(read.configurations[0].recipe->key, was.recipe->key);
    EXPECT_EQ(read.configurations[0].recipe->compiler_version, "clang 14");
}

// Runs git in `dir`; its output.
std::string git(const std::filesystem::path& dir, std::vector<std::string> args) {
    // The global options have to stand before git's subcommand, so they are put in front. The name
    // and mail address are given here because commit refuses to work without an identity, and the
    // machine may have none set.
    args.insert(args.begin(), {"git", "-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@t"});
    return suite::command_output(suite::Command{args, "", "", {}}, "git");
}

// A working tree is the commit while it has no changes, and a digest of
// its files as on disk once it has: an edit changes it, undoing the edit
// gives the commit back, a new file counts unless .gitignore leaves it out.
TEST(SourceIdentity, WorkingTreeIsItsCommitOrADigestOfItsFiles) {
    TempDir dir;
    const auto repo = dir.path() / "repo";
    std::filesystem::create_directories(repo);
    git(repo, {"init", "-q"});
    const auto a = repo / "a.cpp";
    std::ofstream(a) << "int main() { return 0; }\n";
    std::ofstream(repo / ".gitignore") << "*.log\n";
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-qm", "one"});
    // An object id is 40 characters, and cutting there also drops the newline that git prints
    // after it.
    const std::string head = git(repo, {"rev-parse", "HEAD"}).substr(0, 40);
    const std::string tree = git(repo, {"rev-parse", "HEAD^{tree}"}).substr(0, 40);

    // An empty revision means the working tree. With no changes it must be identified exactly like
    // the commit, so both share one cached build.
    const auto clean = suite::source_identity(repo.string(), "");
    EXPECT_EQ(clean.commit, head);
    EXPECT_EQ(clean.tree, tree);
    EXPECT_EQ(suite::source_identity(repo.string(), "HEAD").tree, tree);

    std::ofstream(a) << "int main() { return 1; }\n";
    const auto edited = suite::source_identity(repo.string(), "");
    // No commit holds the edited files, so none is named.
    EXPECT_EQ(edited.commit, "");
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(edited.tree.rfind("worktree-", 0), 0u) << edited.tree;
    EXPECT_EQ(suite::source_identity(repo.string(), "").tree, edited.tree);  // the same bytes, the same digest
    EXPECT_EQ(suite::source_identity(repo.string(), "HEAD").tree, tree);     // a revision ignores the edit

    // The file gets its old bytes back but a new modification time, so the identity must come from
    // the contents. The log file is added at the same moment and must not count.
    std::ofstream(a) << "int main() { return 0; }\n";
    std::ofstream(repo / "build.log") << "ignored\n";
    EXPECT_EQ(suite::source_identity(repo.string(), "").tree, tree);
    std::ofstream(repo / "b.cpp") << "new\n";
    // The edit is already undone, so the new file alone makes the difference from the commit, and
    // the digest must also differ from the one for the edit.
    const auto added = suite::source_identity(repo.string(), "");
    EXPECT_NE(added.tree, tree);
    EXPECT_NE(added.tree, edited.tree);

    EXPECT_THROW(suite::source_identity(repo.string(), "no-such-branch"), std::invalid_argument);
    // Handed to git as it stands, this text would be read as an option and not as a revision, so
    // it has to be refused like an unknown name.
    EXPECT_THROW(suite::source_identity(repo.string(), "--output=x"), std::invalid_argument);
    // This is the folder above the repository. Git looks for a repository upwards from where it
    // starts, not down into subfolders.
    EXPECT_ANY_THROW(suite::source_identity(dir.path().string(), ""));  // no repository
}

// A repository of one tiny program whose CMake writes the suite's manifest,
// with `contraction` among its flags as the suite's CMake adds it.
std::filesystem::path tiny_repository(const TempDir& dir, const std::string& contraction) {
    const auto repo = dir.path() / "tiny";
    std::filesystem::create_directories(repo);
    std::ofstream(repo / "tiny.cpp") << "int main() { return 0; }\n";
    // The file is pieced together from raw strings, which end at the first )" they meet. So the
    // text stops after "add_compile_options(", the flag follows, and the next piece begins with
    // the closing parenthesis. The flag goes into the manifest's flags the same way, so the
    // manifest states what is really compiled with.
    std::ofstream(repo / "CMakeLists.txt") << R"(cmake_minimum_required(VERSION 3.20)
project(tiny CXX)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
add_compile_options()" << contraction << R"()
add_executable(tiny tiny.cpp)
string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
file(WRITE "${CMAKE_BINARY_DIR}/suite-manifest.json" "{\"manifest_version\": 1, \"source_dir\": \"${CMAKE_SOURCE_DIR}\",
  \"build_dir\": \"${CMAKE_BINARY_DIR}\", \"compiler\": \"${CMAKE_CXX_COMPILER_ID}\", \"compiler_path\": \"\",
  \"build_type\": \"${CMAKE_BUILD_TYPE}\", \"flags\": \"${CMAKE_CXX_FLAGS_${type}} )" << contraction << R"(\",
  \"sanitized\": false, \"programs\": [{\"name\": \"tiny\", \"path\": \"${CMAKE_BINARY_DIR}/bin/tiny\", \"table\": \"\"}]}")
)";
    // The files are committed so that the tree has no changes and is identified by its commit.
    git(repo, {"init", "-q"});
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-qm", "tiny"});
    return repo;
}

// End to end on the tiny program: an unchanged recipe is reused, a changed
// flag or another compiler (a wrapper of the same one, at another path)
// builds anew; a build that would not keep contraction off is refused.
TEST(RecipeBuild, RebuildsForAChangedFlagOrCompilerOnly) {
    TempDir dir;
    const auto repo = tiny_repository(dir, "-ffp-contract=off");
    // The wrapper hands everything to g++, so the compiler's version is the same and only its path
    // differs. That must be enough for a separate build.
    const auto wrapper = dir.write("wrapped-g++", "#!/bin/sh\nexec g++ \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    suite::RecipeBuildRequest request;
    request.programs = {"tiny"};
    request.cache = dir.path() / "cache";
    request.default_repository = repo.string();
    request.label = "configuration 't'";
    // The lambda holds the request by reference, so a change made to it later, such as the other
    // repository below, applies to the next build.
    const auto build = [&](const BuildRecipe& recipe) {
        request.recipe = recipe;
        Told told;
        return suite::build_recipe(request, told);
    };
    const auto first = build(recipe_of("g++", "-O1"));
    EXPECT_FALSE(first.reused);
    EXPECT_TRUE(std::filesystem::exists(first.build_dir / "bin" / "tiny"));
    // The first and the last row repeat the recipe already built, so the last shows that four
    // other builds did not displace it. The rows between change one thing each: the compile flags,
    // the compiler, the link flags, the build type.
    const std::vector<std::pair<BuildRecipe, bool>> table{
        {recipe_of("g++", "-O1"), true},
        {recipe_of("g++", "-O2"), false},
        {recipe_of(wrapper.string(), "-O1"), false},
        {recipe_of("g++", "-O1", "-Wl,-O1"), false},
        {recipe_of("g++", "-O1", "", "Debug"), false},
        {recipe_of("g++", "-O1"), true},
    };
    for (const auto& [recipe, reused] : table) {
        SCOPED_TRACE(suite::recipe_summary(recipe));
        const auto again = build(recipe);
        EXPECT_EQ(again.reused, reused);
        // The rows expected to be reused all repeat the first recipe, so being reused and having
        // the first build's folder must go together.
        EXPECT_EQ(again.build_dir == first.build_dir, reused);
    }
    // One entry comes from the first build and four from the rows that were not reused, so five in
    // all. A reused row adds none.
    EXPECT_EQ(suite::list_cached_builds(request.cache).size(), 5u);

    // The second repository gets a folder of its own because the helper uses a fixed name inside
    // the folder it is given.
    TempDir other;
    request.default_repository = tiny_repository(other, "-ffp-contract=fast").string();
    try {
        build(recipe_of("g++"));
        ADD_FAILURE() << "built without contraction off";
    } catch (const suite::BuildFailed& e) {
        EXPECT_NE(std::string(e.what()).find("does not keep -ffp-contract=off"), std::string::npos) << e.what();
        // The log must still be there after the refusal, since its path is what the user is left
        // with to find the cause.
        EXPECT_TRUE(std::filesystem::exists(e.log()));
    }
}

// The suite's own sources at HEAD, when they are a git repository.
std::string source_repository() {
    // Asking for HEAD fails both outside a repository and in one without commits, and in either
    // case there is nothing to build. The result is read from the status, so the failure does not
    // throw.
    const suite::Command c{{"git", "-C", SUITE_SOURCE_DIR, "rev-parse", "HEAD"}, "", "", {}};
    return suite::run_command(c, [](const std::string&) {}, false).ok() ? SUITE_SOURCE_DIR : "";
}

// One small program built from a commit twice: the second time from the
// cache, saying so; another flag builds anew. Then the recipe in a run, and
// a flag the compiler refuses: status 2 with the log's last lines.
TEST(RecipeBuild, BuildsOnceThenReusesAndFailsWithTheLogsTail) {
    const std::string repo = source_repository();
    if (repo.empty()) {
        GTEST_SKIP() << SUITE_SOURCE_DIR << " is no git repository: no commit to build";
    }
    TempDir dir;
    suite::RecipeBuildRequest request;
    // Naming HEAD builds the committed sources, so edits in the working tree do not affect this
    // test. The compiler is left to the default.
    request.recipe = recipe_of("", "-O1", "", "", "HEAD");
    request.programs = {"ropeknit-raw"};
    request.cache = dir.path() / "cache";
    request.default_repository = repo;
    request.label = "configuration 'o1'";
    Told first, second;
    const suite::RecipeBuild built = suite::build_recipe(request, first);
    EXPECT_FALSE(built.reused);
    EXPECT_TRUE(std::filesystem::exists(built.build_dir / "bin" / "ropeknit-raw"));
    EXPECT_FALSE(first.updates.empty());  // Ninja's [N/M] lines
    EXPECT_EQ(built.record.commit.size(), 40u);
    // The build folder is CACHE/KEY/build, so the name of its parent has to be the key in the
    // record.
    EXPECT_EQ(built.record.key, built.build_dir.parent_path().filename().string());

    const suite::RecipeBuild again = suite::build_recipe(request, second);
    EXPECT_TRUE(again.reused);
    EXPECT_EQ(again.build_dir, built.build_dir);
    // A reused build gives a single note, which must say so.
    ASSERT_EQ(second.notes.size(), 1u);
    EXPECT_NE(second.notes[0].find("reused"), std::string::npos) << second.notes[0];

    const auto listed = suite::list_cached_builds(request.cache);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].state, "ready");
    EXPECT_EQ(listed[0].programs, std::vector<std::string>{"ropeknit-raw"});

    // The recipe in a run: recorded in the result file with its compiler.
    const auto json = dir.path() / "run.json";
    // The command runs as a separate process and learns of the test's cache through this variable.
    // Without it the build would go to the user's own cache.
    const std::string cache_env = "SUITE_BUILD_CACHE=" + request.cache.string();
    // This recipe, written as text, has the same flags, revision and repository as the request
    // above. It must lead to the same key, which is why the run is expected to report a reused
    // build.
    const auto run = suite::testing::suite_command({"run", "--size", "test", "--runs", "1", "--program", "ropeknit-raw",
                                                    "--config", "o1: build.cxxflags=-O1 build.rev=HEAD build.repo=" + repo,
                                                    "--json", json.string()},
                                                   {cache_env});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("reused"), std::string::npos) << run.err;
    const auto report = suite::read_report(json);
    ASSERT_TRUE(report.configurations[0].recipe.has_value());
    EXPECT_EQ(report.configurations[0].recipe->key, built.record.key);
    EXPECT_EQ(report.configurations[0].recipe->recipe.cxxflags, "-O1");
    EXPECT_NE(report.configurations[0].recipe->compiler_version, "");

    // The option does not exist, so the compiler itself refuses it. The recipe's syntax is valid,
    // and the failure therefore comes from the build and not from reading the configuration.
    const auto failed = suite::testing::suite_command(
        {"run", "--size", "test", "--runs", "1", "--program", "ropeknit-raw", "--config",
         "bad: build.cxxflags=-fno-such-option-anywhere build.rev=HEAD build.repo=" + repo},
        {cache_env});
    EXPECT_EQ(failed.status, 2) << failed.out << failed.err;
    EXPECT_NE(failed.err.find("building failed"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("-fno-such-option-anywhere"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("the whole log: " + request.cache.string()), std::string::npos) << failed.err;
    EXPECT_EQ(failed.out, "");  // no run, no table
}

}  // namespace
