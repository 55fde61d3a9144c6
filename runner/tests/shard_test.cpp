// The split of a run into shards and the parsing of --shard.
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

#include "plan/shard.hpp"

namespace {

using suite::Shard;

// Asks shard_holds about each position from 0 up, so the result is in ascending order and can be
// compared directly with a written-out list. It is empty when the shard holds nothing, as some
// must when there are more shards than cases.
std::vector<std::size_t> positions_of(const Shard& shard, std::size_t cases) {
    std::vector<std::size_t> held;
    for (std::size_t p = 0; p < cases; ++p) {
        if (suite::shard_holds(shard, p)) {
            held.push_back(p);
        }
    }
    return held;
}

// An environment of just these variables.
suite::EnvironmentLookup environment(const std::map<std::string, std::string>& variables) {
    // The map is captured by reference and the returned pointer points into its strings, so the
    // map must outlive both the lookup and any use of the pointer; the rows below do. An unset
    // variable gives nullptr, while one set to nothing gives an empty string, and the refusals
    // below expect different errors for the two.
    return [&variables](const char* name) -> const char* {
        const auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second.c_str();
    };
}

// Whatever the number of cases and shards: every case on exactly one shard,
// shard sizes within one of each other.
TEST(Shard, EveryCaseOnExactlyOneShardAndShardsBalanced) {
    for (int count : {1, 2, 3, 4, 7, 16}) {
        // Zero cases must leave every shard empty, and 2 cases over 16 shards must give sizes of 0
        // and 1 only.
        for (std::size_t cases : {0, 1, 2, 5, 12, 13, 187}) {
            std::vector<int> owners(cases, 0);
            // No shard can hold more than all the cases, so these starting values give way to the
            // first shard's size.
            std::size_t smallest = cases, largest = 0;
            for (int k = 0; k < count; ++k) {
                const auto held = positions_of({k, count, "--shard"}, cases);
                for (std::size_t p : held) {
                    // Counted rather than flagged, so that a case on no shard (0) and one on two
                    // shards (2) both fail the check for 1.
                    ++owners[p];
                }
                smallest = std::min(smallest, held.size());
                largest = std::max(largest, held.size());
            }
            for (std::size_t p = 0; p < cases; ++p) {
                EXPECT_EQ(owners[p], 1) << "case " << p << " of " << cases << ", " << count << " shards";
            }
            // The subtraction is unsigned but cannot wrap: at least one shard has been measured,
            // so largest is not below smallest.
            EXPECT_LE(largest - smallest, 1u) << cases << " cases, " << count << " shards";
        }
    }
}

// The split depends on nothing but the position, so every machine of a fleet
// computes the same one: seven cases over three shards, dealt by hand.
TEST(Shard, CasesAreDealtInTurn) {
    EXPECT_EQ(positions_of({0, 3, ""}, 7), (std::vector<std::size_t>{0, 3, 6}));
    EXPECT_EQ(positions_of({1, 3, ""}, 7), (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(positions_of({2, 3, ""}, 7), (std::vector<std::size_t>{2, 5}));
}

// K/N gives the index outright; a bare N takes it from the environment, where SLURM_ARRAY_TASK_ID
// goes before JOB_COMPLETION_INDEX: with 2 and 1 set, "4" gives shard 2 of 4. The source is
// checked too, since the range errors below name it.
TEST(Shard, ParsesTheOptionAndTheWorkloadManagersIndex) {
    struct Row {
        std::string text;
        std::map<std::string, std::string> env;
        int index, count;
        std::string from;
    };
    const std::vector<Row> rows{
        {"0/1", {}, 0, 1, "--shard"},
        {"1/2", {}, 1, 2, "--shard"},
        {"15/16", {{"SLURM_ARRAY_TASK_ID", "3"}}, 15, 16, "--shard"},  // the option wins
        {"4", {{"SLURM_ARRAY_TASK_ID", "3"}}, 3, 4, "SLURM_ARRAY_TASK_ID"},
        {"4", {{"JOB_COMPLETION_INDEX", "0"}}, 0, 4, "JOB_COMPLETION_INDEX"},
        {"4", {{"SLURM_ARRAY_TASK_ID", "2"}, {"JOB_COMPLETION_INDEX", "1"}}, 2, 4, "SLURM_ARRAY_TASK_ID"},
    };
    for (const auto& row : rows) {
        const Shard s = suite::parse_shard(row.text, environment(row.env));
        EXPECT_EQ(s.index, row.index) << row.text;
        EXPECT_EQ(s.count, row.count) << row.text;
        EXPECT_EQ(s.index_from, row.from) << row.text;
    }
}

TEST(Shard, RefusesWhatIsNotAShard) {
    struct Row {
        std::string text;
        std::map<std::string, std::string> env;
        std::string message;  // part of the error text
    };
    // Indices count from 0, so 2 is already out of range for 2 shards. 99999999999 does not fit a
    // 32-bit int and has to be refused as malformed, not wrapped into some valid index.
    const std::vector<Row> rows{
        {"2/2", {}, "shard index 2 is out of range for 2 shards (0 to 1)"},
        {"0/0", {}, "--shard expects K/N"},
        {"-1/2", {}, "--shard expects K/N"},
        {"1/", {}, "--shard expects K/N"},
        {"/2", {}, "--shard expects K/N"},
        {"a/2", {}, "--shard expects K/N"},
        {"1/2x", {}, "--shard expects K/N"},
        {"1.0/2", {}, "--shard expects K/N"},
        {"99999999999/2", {}, "--shard expects K/N"},
        {"", {}, "--shard expects K/N"},
        {"2", {}, "neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set; give it as --shard K/2"},
        {"2", {{"SLURM_ARRAY_TASK_ID", "2"}},
         "shard index 2 (from SLURM_ARRAY_TASK_ID) is out of range for 2 shards (0 to 1); submit the array as "
         "--array=0-1"},
        {"3", {{"JOB_COMPLETION_INDEX", "3"}}, "shard index 3 (from JOB_COMPLETION_INDEX) is out of range"},
        {"2", {{"SLURM_ARRAY_TASK_ID", "x"}}, "SLURM_ARRAY_TASK_ID='x' is not a shard index"},
        {"2", {{"JOB_COMPLETION_INDEX", ""}}, "JOB_COMPLETION_INDEX='' is not a shard index"},
    };
    for (const auto& row : rows) {
        try {
            suite::parse_shard(row.text, environment(row.env));
            // Reached only when parse_shard returns; the failure is not fatal, so the remaining
            // rows are still tried.
            ADD_FAILURE() << "'" << row.text << "' was accepted";
        } catch (const std::invalid_argument& e) {
            // A substring search, so a row may give just the part of the message that matters to
            // it.
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos)
                << "'" << row.text << "': " << e.what();
        }
    }
}

}  // namespace
