#pragma once
// Every test process runs with its own temporary HOME, XDG_CONFIG_HOME and VESSAMONT_SYSROOT
// (made by the shared test main before any test runs, removed afterwards), and trusts the
// certificates in its own VESSAMONT_CA_FILE.
#include <string>
#include <vector>

namespace testsupport {

class TestEnvironment {
public:
    static const std::string& root();      // the temporary folder holding the three below
    static const std::string& home();      // $HOME
    static const std::string& configHome(); // $XDG_CONFIG_HOME
    static const std::string& sysroot();   // $VESSAMONT_SYSROOT
    // $VESSAMONT_CA_FILE: set once, before any thread starts, and never changed while tests run
    // (background requests read the environment); LoopbackHttpsServer::trust() adds to the file.
    static const std::string& trustedCertificates();

    // Writes an executable script at the system path (resolved through the sysroot).
    static std::string installFakeTool(const std::string& systemPath, const std::string& script);
    // Writes a file (creating parent folders) and returns its path.
    static std::string writeFile(const std::string& path, const std::string& content);
    static std::string readFile(const std::string& path);
    // A new empty folder under root().
    static std::string makeTempDir(const std::string& prefix);
};

} // namespace testsupport
