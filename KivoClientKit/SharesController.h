#pragma once
// Asks the storage server for its share list with the bearer token of AuthController::shared() and
// writes what comes back to the standard output. Nothing in the application calls it; with no
// share-list address set (the default) it sends nothing.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "KivoClientKit/AuthController.h"
#include "KivoClientKit/ServerWebApi.h"

namespace kivo {

class SharesController {
public:
    struct Environment {
        std::string shareListAddress;
        ServerWebApi::Transport transport;
        std::shared_ptr<ServerWebApi::Output> output;
        std::shared_ptr<AuthController> authController; // whose token the requests carry
        std::chrono::milliseconds timeLimit = ServerWebApi::timeLimit;

        // The share-list address setting, libcurl, standard output, AuthController::shared().
        static Environment system();
    };

    SharesController();
    explicit SharesController(Environment environment);

    // Each returns at once. requestShares writes the address, later the answer object, its
    // "shares" member and the share record read from it; requestSharesJson the answer object alone.
    void requestShares();
    void requestSharesJson();

private:
    // The checked address and its request; none when the address is not usable.
    std::optional<platform::HttpClient::Request> shareListRequest() const;

    const Environment environment_;
};

} // namespace kivo
