// Linked beside the unchanged spectral source, this object makes a build
// that does 5% more of the program's own work: before main, one more
// product by A^T A of the order the program was given, through the
// program's own eval_AtA_times_u. The program makes 20 such products (two in
// each of its ten steps), so the build does 21. Comparisons of builds are
// checked against it: a true 5% slowdown whose size is known by instruction
// count, not by assumption.
#include <cstdint>
#include <cstdlib>
#include <vector>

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
__attribute__((constructor)) void one_more_product(int argc, char** argv, char**) {
    const std::int32_t n = order_of(argc, argv);
    if (n < 0 || n > 23171) {
        return;
    }
    const std::vector<double> u(static_cast<std::size_t>(n), 1.0);
    std::vector<double> product(static_cast<std::size_t>(n), 0.0);
    eval_AtA_times_u(u, product);
}

}  // namespace
