/*
 * Lists the commits between a good and a bad revision and builds any one of them on request. The
 * listing asks git to resolve both ends, checks their ancestry and returns the commits oldest
 * first, the good one included, each with its subject line. The builder applies one base recipe to
 * whichever commit it is given, changing only the revision and repository. A failed build is
 * returned as data, while other errors pass through as exceptions.
 */
#include "run/revision_builds.hpp"

#include <chrono>
#include <sstream>
#include <stdexcept>

#include "build/command.hpp"

namespace suite {

namespace {

// The description is put together before the -C arguments are inserted, so it shows the plain git
// command and names the repository once, at the end.
std::string git_output(const std::string& repository, std::vector<std::string> args) {
    std::string what = "git";
    for (const auto& a : args) {
        what += " " + a;
    }
    args.insert(args.begin(), {"git", "-C", repository});
    Command command;
    command.argv = std::move(args);
    return command_output(command, what + " in " + repository);
}

std::vector<std::string> output_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Text without a newline is returned whole, since find then gives npos.
std::string first_output_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::vector<Revision> revisions_between(const std::string& repository, const std::string& range) {
    const auto dots = range.find("..");
    // Both ends must be non-empty: "v1..v2" finds the dots at 2 and text from 4, while "v1.." has
    // nothing from 4 and "..v2" has its dots at 0. Three dots need their own test because they
    // also contain two.
    if (dots == std::string::npos || dots == 0 || dots + 2 >= range.size() || range.find("...") != std::string::npos) {
        throw std::runtime_error("--revisions takes GOOD..BAD, two commits of the repository: '" + range + "'");
    }
    // From here on full hashes are used, so a branch that moves meanwhile cannot change the range.
    const std::string good = resolve_revision(repository, range.substr(0, dots)).commit;
    const std::string bad = resolve_revision(repository, range.substr(dots + 2)).commit;
    Command ancestor;
    ancestor.argv = {"git", "-C", repository, "merge-base", "--is-ancestor", good, bad};
    // Git answers through its exit status, so the output is dropped. A commit counts as its own
    // ancestor, so equal ends pass and give a list of one.
    if (!run_command(ancestor, [](const std::string&) {}, false).ok()) {
        throw std::runtime_error("--revisions " + range + ": the good commit is not an ancestor of the bad one");
    }
    // The range good..bad leaves out the good commit, so it is put in first; --reverse then keeps
    // the rest in oldest-first order.
    std::vector<std::string> commits{good};
    for (const std::string& c : output_lines(
             git_output(repository, {"rev-list", "--reverse", "--first-parent", "--ancestry-path", good + ".." + bad}))) {
        commits.push_back(c);
    }
    std::vector<Revision> revisions;
    for (const std::string& c : commits) {
        revisions.push_back({c, first_output_line(git_output(repository, {"log", "-1", "--format=%s", c}))});
    }
    return revisions;
}

RecipeRevisionBuilder::RecipeRevisionBuilder(BuildRecipe base, std::string repository,
                                             std::vector<std::string> programs, std::filesystem::path cache,
                                             BuildObserver& observer)
    : base_(std::move(base)), repository_(std::move(repository)), programs_(std::move(programs)),
      cache_(std::move(cache)), observer_(observer) {}

RevisionBuild RecipeRevisionBuilder::build(const std::string& commit) {
    const auto start = std::chrono::steady_clock::now();
    RevisionBuild b;
    b.commit = commit;
    RecipeBuildRequest request;
    request.recipe = base_;
    // Overrides any revision and repository in the base recipe, so builds differ only by commit.
    request.recipe.revision = commit;
    request.recipe.repository = repository_;
    request.programs = programs_;
    request.cache = cache_;
    request.default_repository = repository_;
    request.label = "revision " + commit.substr(0, 12);
    // A revision that cannot be built is no verdict on it: the search sets
    // it aside. Anything else (an interruption, an unusable cache) stops it.
    try {
        const RecipeBuild built = build_recipe(request, observer_);
        b.build_dir = built.build_dir;
        b.reused = built.reused;
        b.log = built.log;
    } catch (const BuildFailed& e) {
        b.failure = e.what();
        b.log = e.log();
    }
    // Reached after a failed build too, so the time spent on it is also reported.
    b.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return b;
}

}  // namespace suite
