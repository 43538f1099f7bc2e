/*
 * Hands the full argument vector, program name included, to SystemToolProgram.
 */
#include <string>
#include <vector>

#include "Platform/tools/SystemToolProgram.h"

int main(int argc, char** argv) {
    return platform::tools::SystemToolProgram::run(std::vector<std::string>(argv, argv + argc));
}
