// The state of the machine a run measured on: what could make its figures
// differ from another run's, recorded so that it can be checked.
#pragma once

#include <string>
#include <vector>

#include "model/run_settings.hpp"

namespace suite {

// The load averages (1, 5 and 15 minutes), or null when unknown.
Setting<std::vector<double>> load_average();

// governor, boost, smt, aslr, hypervisor, cpus_online (each null when the
// machine does not say) and inherited_env.
MachineConditions machine_conditions();

// The variables of our own environment that change how a program runs
// (dynamic loader, allocator and C library settings, sanitizer options), in
// the order of the environment. Every configuration inherits them.
std::vector<std::string> behaviour_changing_environment();

// Whether a variable is one of those.
bool changes_behaviour(const std::string& name);

}  // namespace suite
