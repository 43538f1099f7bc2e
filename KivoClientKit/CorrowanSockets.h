#pragma once
// A prototype client of the storage server's HTTP API, public in the library and used by nothing:
// logs in, then asks for the SMB and NFS share lists; four more operations ask the statistics,
// processor statistics, logs and reboot servers. It writes what it gets to the standard output,
// never the password or a token.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "KivoClientKit/ServerWebApi.h"
#include "KivoClientKit/ServerWebApiSettings.h"

namespace kivo {

class CorrowanSockets {
public:
    struct Environment {
        ServerWebApiSettings settings; // the system servers, the password, the placeholder token
        ServerWebApi::Transport transport;
        std::shared_ptr<ServerWebApi::Output> output;
        std::chrono::milliseconds timeLimit = ServerWebApi::timeLimit;

        // This process's settings, libcurl, standard output.
        static Environment system();
    };

    // No server address or port: its logins and share lists go nowhere.
    CorrowanSockets();
    CorrowanSockets(std::string serverAddress, std::string portNumber);
    explicit CorrowanSockets(Environment environment);
    CorrowanSockets(std::string serverAddress, std::string portNumber, Environment environment);

    std::string token() const;
    void setToken(std::string token);
    std::optional<std::string> serverAddress() const;
    std::optional<std::string> portNumber() const;
    // "http://" + serverAddress + ":" + portNumber.
    std::string baseAddress() const;

    // Each returns at once and writes its outcome later. A pending login keeps the client's state
    // alive; the other requests hold nothing of it.
    void auth();
    void getStats();
    void getSmbShares();
    void getNfsShares();
    void getCpuStats();
    void getSystemLogs();
    void postReboot();

private:
    class State;
    std::shared_ptr<State> state_;
};

} // namespace kivo
