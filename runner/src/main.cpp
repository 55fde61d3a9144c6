// suite: runs the workload programs and verifies every run against its case.
#include <iostream>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "case_table.hpp"
#include "process.hpp"
#include "verify.hpp"

namespace {

// `suite check`: one case of one table against one binary; the unit of the
// CTest case tests. Exit status 0 when the run matches, 1 when it does not,
// 2 when the table or the arguments are unusable.
int check(const std::string& table_path, const std::string& case_name, const std::string& program,
          double timeout_override) {
    const suite::CaseTable table = suite::load_case_table(table_path);
    const suite::Case* c = table.find(case_name);
    if (c == nullptr) {
        std::cerr << "suite check: " << table_path << " has no case '" << case_name << "'\n";
        return 2;
    }
    suite::RunRequest request;
    request.program = program;
    request.args = c->args;
    request.timeout_s = timeout_override > 0 ? timeout_override : c->timeout_s;
    request.memory_limit_mb = c->memory_limit_mb;
    const suite::RunResult run = suite::run_process(request);
    const suite::Verdict verdict = suite::verify(*c, run);
    std::cout << table.program << "/" << c->name << ": " << (verdict.ok ? "ok" : "FAILED") << " ("
              << suite::describe_end(run) << ", " << run.wall_s << " s)\n";
    if (!verdict.ok) {
        std::cout << "  " << verdict.reason << "\n";
        std::cout << "  standard output (" << run.out.size() << " bytes):\n" << run.out.substr(0, 4000) << "\n";
        std::cout << "  standard error (" << run.err.size() << " bytes):\n" << run.err.substr(0, 4000) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs the workload programs and verifies every run against its case table."};
    app.require_subcommand(1);

    std::string table_path, case_name, program;
    double timeout = 0;
    auto* check_cmd = app.add_subcommand("check", "Run one case of a table and verify it");
    check_cmd->add_option("--table", table_path, "Case table (JSON)")->required();
    check_cmd->add_option("--case", case_name, "Name of the case")->required();
    check_cmd->add_option("--program", program, "Program binary to run")->required();
    check_cmd->add_option("--timeout", timeout, "Timeout in seconds (default: the case's own)");

    CLI11_PARSE(app, argc, argv);
    try {
        if (check_cmd->parsed()) {
            return check(table_path, case_name, program, timeout);
        }
    } catch (const std::exception& e) {
        std::cerr << "suite: " << e.what() << "\n";
        return 2;
    }
    return 2;
}
