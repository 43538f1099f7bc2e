/*
 * Hands the full argument vector, program name included, to ShareToolProgram.
 */
#include <string>
#include <vector>

#include "Platform/tools/ShareToolProgram.h"

int main(int argc, char** argv) {
    return platform::tools::ShareToolProgram::run(std::vector<std::string>(argv, argv + argc));
}
