// Linked beside the unchanged spectral source, this object makes a build
// that does MORE_WORK_PERCENT percent more of the program's own work: before
// main, one more product by A^T A through the program's own
// eval_AtA_times_u. The program makes 20 such products of its order n (two
// in each of its ten steps), and a product of order m costs m^2 / n^2 of
// one of them, so one of order n sqrt(percent / 5) adds the percent asked
// for: order n itself for 5%. Comparisons of builds and the history's change
// detection are checked against such builds: true slowdowns whose size is
// known by instruction count, not by assumption.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#ifndef MORE_WORK_PERCENT
#error "MORE_WORK_PERCENT must be set: how much more work the build does"
#endif

void eval_AtA_times_u(const std::vector<double>& u, std::vector<double>& AtAu);

namespace {

// The order as the program reads it; an order it would refuse (negative, or
// above its largest exact order, 23171) gets no product, so a refused run
// stays a refusal.
std::int32_t order_of(int argc, char** argv) {
    if (argc != 2) {
        return 2000;
    }
    return static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));
}

// The C library calls initialisers with the program's arguments.
__attribute__((constructor)) void more_work(int argc, char** argv, char**) {
    const std::int32_t n = order_of(argc, argv);
    if (n < 0 || n > 23171) {
        return;
    }
    const auto m = static_cast<std::size_t>(std::lround(n * std::sqrt(MORE_WORK_PERCENT / 5.0)));
    const std::vector<double> u(m, 1.0);
    std::vector<double> product(m, 0.0);
    eval_AtA_times_u(u, product);
}

}  // namespace
