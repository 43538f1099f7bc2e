// Test helper: a second process writing the same user defaults.
//   defaults_writer FILE PREFIX COUNT
// Stores COUNT keys PREFIX0, PREFIX1, ... each with its number; exits 1 when a store failed.
#include <cstdlib>
#include <string>

#include "Platform/runtime/UserDefaults.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    platform::UserDefaults defaults(argv[1]);
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);
    bool allStored = true;
    for (int i = 0; i < count; ++i) {
        allStored = defaults.set(prefix + std::to_string(i), i) && allStored;
    }
    return allStored ? 0 : 1;
}
