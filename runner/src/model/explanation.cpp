/*
 * Gives a profile kind its word; any kind but time reads "instructions".
 */
#include "model/explanation.hpp"

namespace suite {

const char* profile_kind_name(ProfileKind kind) {
    return kind == ProfileKind::time ? "time" : "instructions";
}

}  // namespace suite
