/*
 * Wraps a run request so that valgrind starts the program, then reads the instruction total from
 * the file that run wrote, so both calls need the same out_file.
 */
#include "measure/instruction_probe.hpp"

#include <fstream>
#include <sstream>

namespace suite {

RunRequest under_cachegrind(const RunRequest& request, const std::string& valgrind, const std::string& out_file,
                            const std::string& log_file) {
    RunRequest wrapped = request;
    wrapped.program = valgrind;
    // Valgrind's own options must precede the program's path; what follows the path goes to the
    // program.
    wrapped.args = {"--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=" + out_file,
                    "--log-file=" + log_file, request.program};
    wrapped.args.insert(wrapped.args.end(), request.args.begin(), request.args.end());
    // valgrind needs far more address space than the program itself.
    wrapped.memory_limit_mb.reset();
    return wrapped;
}

std::optional<std::uint64_t> read_cachegrind_instructions(const std::string& out_file) {
    std::ifstream in(out_file);
    for (std::string line; std::getline(in, line);) {
        // For "summary: 1234", substr(8) drops the label and the stream skips the blank, giving
        // 1234.
        if (line.rfind("summary:", 0) == 0) {
            std::istringstream words(line.substr(8));
            std::uint64_t total = 0;
            if (words >> total) {
                return total;
            }
        }
    }
    return std::nullopt;
}

}  // namespace suite
