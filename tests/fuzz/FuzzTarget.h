#pragma once
// One fuzz target per parser of outside input. A target's body is written once and serves two
// builds: the libFuzzer build (scripts/build fuzz), where it becomes LLVMFuzzerTestOneInput of its
// own program, and the normal test suite, where every target is registered by name so that its seed
// corpus and the inputs that once found a fault are replayed without clang.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace fuzzing {

using TargetFunction = std::function<void(std::string_view input)>;

// Targets by name (the replay build registers every target here).
std::map<std::string, TargetFunction>& targets();
bool registerTarget(const std::string& name, TargetFunction function);

// A private system root, home and config folder for the process, made once, unless the process
// already runs under a test root (the replay build's test main makes one).
void ensurePrivateRoot();
const std::string& sysroot();
const std::string& home();

// Writes a file (creating its folders); the whole text, replacing what was there.
void writeFile(const std::string& path, std::string_view text);
// A check that breaks what it promises is a finding, like a crash: says what and aborts.
void promise(bool holds, std::string_view what);

// An executable script at a system path under the root that prints the file `outputPath` and exits 0.
void installPrintingTool(const std::string& systemPath, const std::string& outputPath);

} // namespace fuzzing

#define VESSAMONT_FUZZ_CONCAT_(a, b) a##b
#define VESSAMONT_FUZZ_CONCAT(a, b) VESSAMONT_FUZZ_CONCAT_(a, b)

#ifdef VESSAMONT_LIBFUZZER
#define VESSAMONT_FUZZ_TARGET(name)                                                              \
    static void VESSAMONT_FUZZ_CONCAT(fuzzOne_, name)(std::string_view input);                   \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {          \
        VESSAMONT_FUZZ_CONCAT(fuzzOne_, name)                                                    \
        (std::string_view(reinterpret_cast<const char*>(data), size));                           \
        return 0;                                                                                \
    }                                                                                            \
    static void VESSAMONT_FUZZ_CONCAT(fuzzOne_, name)(std::string_view input)
#else
#define VESSAMONT_FUZZ_TARGET(name)                                                              \
    static void VESSAMONT_FUZZ_CONCAT(fuzzOne_, name)(std::string_view input);                   \
    [[maybe_unused]] static const bool VESSAMONT_FUZZ_CONCAT(registered_, name) =                \
        fuzzing::registerTarget(#name, VESSAMONT_FUZZ_CONCAT(fuzzOne_, name));                    \
    static void VESSAMONT_FUZZ_CONCAT(fuzzOne_, name)(std::string_view input)
#endif
