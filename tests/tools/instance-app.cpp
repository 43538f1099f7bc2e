// Test helper: an application object of the given identifier that notes what happens to it, one
// line each ("launched", "reopened"), in a file. Runs until SIGTERM.
//   instance_app IDENTIFIER EVENTS_FILE
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "Platform/desktop/Application.h"

namespace {

class NotingDelegate : public platform::ApplicationDelegate {
public:
    explicit NotingDelegate(std::string file) : file_(std::move(file)) {}
    void applicationDidFinishLaunching() override { note("launched\n"); }
    bool applicationShouldHandleReopen(bool) override {
        note("reopened\n");
        return true;
    }

private:
    void note(const std::string& line) const {
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    std::string file_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    platform::Application application(argv[1], platform::Application::Kind::background);
    NotingDelegate delegate(argv[2]);
    application.setDelegate(&delegate);
    return application.run(1, argv);
}
