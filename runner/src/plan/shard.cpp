/*
 * Turns the --shard text into a checked shard index and count, and gathers what a result file
 * records about them. parse_shard reads the count first, then takes the index from the text or
 * from a workload manager's variable, and checks the range last. The source of the index is noted
 * in the shard before that check, because the error message depends on it. Environment variables
 * are read only through the lookup the caller passes in.
 */
#include "plan/shard.hpp"

#include <map>
#include <stdexcept>

#include "model/text_escape.hpp"

namespace suite {

namespace {

// Where a shard index may come from when --shard gives only the count, in
// the order they are tried.
const char* const index_variables[] = {"SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX"};

// A whole non-negative decimal number, nothing else; -1 otherwise.
long whole_number(const std::string& text) {
    // Nine digits at most keep the value below 1000000000, so std::stol cannot overflow and
    // parse_shard's casts to int lose nothing. Signs and blanks are refused as non-digits.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stol(text);
}

}  // namespace

namespace {

// The index of `--shard N` from the first workload manager's variable that
// is set; `shard.index_from` names it.
long index_from_environment(const std::string& text, const EnvironmentLookup& environment, Shard& shard) {
    for (const char* name : index_variables) {
        // The first variable that is set decides: if its value is malformed or empty, that is an
        // error and the next one is not tried.
        if (const char* value = environment(name)) {
            const long index = whole_number(value);
            if (index < 0) {
                throw std::invalid_argument(std::string(name) + "='" + utf8_escaped(value) +
                                            "' is not a shard index (a whole number from 0)");
            }
            shard.index_from = name;
            return index;
        }
    }
    throw std::invalid_argument("--shard " + text + " gives no shard index and neither " + index_variables[0] +
                                " nor " + index_variables[1] + " is set; give it as --shard K/" + text);
}

// Expects an index that is not negative, which both ways of reading it ensure. With --shard 4 and
// an array submitted as 1-4, task 4 fails here and is told to use --array=0-3.
void check_in_range(long index, long count, const Shard& shard) {
    if (index < count) {
        return;
    }
    const std::string where = shard.index_from == "--shard" ? "" : " (from " + shard.index_from + ")";
    const std::string hint =
        shard.index_from == "SLURM_ARRAY_TASK_ID" ? "; submit the array as --array=0-" + std::to_string(count - 1) : "";
    throw std::invalid_argument("shard index " + std::to_string(index) + where + " is out of range for " +
                                std::to_string(count) + (count == 1 ? " shard" : " shards") + " (0 to " +
                                std::to_string(count - 1) + ")" + hint);
}

}  // namespace

Shard parse_shard(const std::string& text, const EnvironmentLookup& environment) {
    const std::string usage = "--shard expects K/N (shard K of N, K from 0 to N-1) or N (K from " +
                              std::string(index_variables[0]) + " or " + index_variables[1] + "), got '" + text +
                              "'";
    const auto slash = text.find('/');
    Shard shard;
    // For 2/8 the count is 8 and the index 2. A second slash, as in 1/2/3, leaves 2/3 as the
    // count, which is no whole number. A count of 0 is refused too, as shard_holds divides by it.
    const long count = whole_number(slash == std::string::npos ? text : text.substr(slash + 1));
    if (count < 1) {
        throw std::invalid_argument(usage);
    }
    shard.count = static_cast<int>(count);
    long index = -1;
    if (slash != std::string::npos) {
        index = whole_number(text.substr(0, slash));
        if (index < 0) {
            throw std::invalid_argument(usage);
        }
        shard.index_from = "--shard";
    } else {
        index = index_from_environment(text, environment, shard);
    }
    check_in_range(index, count, shard);
    shard.index = static_cast<int>(index);
    return shard;
}

ShardSetting shard_setting(const Shard& shard, const EnvironmentLookup& environment) {
    std::map<std::string, std::string> job;
    // These are recorded even when the index came from the command line; variables that are not
    // set get no entry.
    for (const char* name : {"SLURM_JOB_ID", "SLURM_ARRAY_JOB_ID", "SLURM_ARRAY_TASK_ID", "SLURM_JOB_NODELIST",
                             "JOB_COMPLETION_INDEX"}) {
        if (const char* value = environment(name)) {
            job[name] = utf8_escaped(value);  // the job's variables are the scheduler's, not checked
        }
    }
    ShardSetting setting;
    setting.index = shard.index;
    setting.count = shard.count;
    setting.index_from = shard.index_from;
    setting.job = std::move(job);
    return setting;
}

}  // namespace suite
