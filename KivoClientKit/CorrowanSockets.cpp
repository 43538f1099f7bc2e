/*
 * Passes the client's calls on to a shared State object, which builds each request, hands it to
 * the transport and writes the outcome from the completion callback. A login stores the token it
 * receives and then asks for both share lists, so control runs from auth() through
 * didReceiveLogin() to the two list requests. The system servers take a separate path that does
 * not touch the stored token. That token is the only data that changes after construction, and a
 * mutex guards it.
 */
#include "KivoClientKit/CorrowanSockets.h"

#include <mutex>
#include <utility>
#include <vector>

namespace kivo {

using Endpoint = ServerWebApi::Endpoint;

// Kept apart from the client object so that a login answer can arrive after the client is gone. It
// has to be owned by a shared_ptr, because auth() calls shared_from_this().
class CorrowanSockets::State : public std::enable_shared_from_this<State> {
public:
    // The token starts as the placeholder, so the share lists can be requested before a login has
    // succeeded.
    State(std::string serverAddress, std::string portNumber, Environment environment)
        : environment_(std::move(environment)), serverAddress_(std::move(serverAddress)),
          portNumber_(std::move(portNumber)), token_(environment_.settings.placeholderToken) {}

    std::string token() const {
        std::lock_guard lock(mutex_);
        return token_;
    }

    void setToken(std::string token) {
        std::lock_guard lock(mutex_);
        token_ = std::move(token);
    }

    const std::optional<std::string>& serverAddress() const { return serverAddress_; }
    const std::optional<std::string>& portNumber() const { return portNumber_; }

    // An absent value counts as empty text here, whereas serverAddressOf() gives no address for
    // it.
    std::string baseAddress() const {
        return ServerWebApi::baseAddress(serverAddress_.value_or(""), portNumber_.value_or(""));
    }

    // Without a body or an address the login is dropped and nothing is written. The answer is
    // handled directly in the transport's callback, with no queue in between.
    void auth() {
        std::optional<std::string> body = ServerWebApi::loginBody(
            {{"username", std::string(ServerWebApi::userName)}, {"password", environment_.settings.password}});
        const std::optional<std::string> address = serverAddressOf(Endpoint::login);
        if (!body || !address) {
            return;
        }
        environment_.transport(
            ServerWebApi::request(Endpoint::login, *address, std::string(), std::move(body), environment_.timeLimit),
            [self = shared_from_this()](const platform::HttpResponse& response) { self->didReceiveLogin(response); });
    }

    void getSmbShares() {
        const std::optional<std::string> address = serverAddressOf(Endpoint::smbShares);
        if (!address) {
            return;
        }
        // The callback gets its own reference to the output, so it can still write after this
        // State has been destroyed.
        const auto output = environment_.output;
        output->write({ServerWebApi::textLine(*address)});
        // The token is copied while the request is built; a later setToken() does not affect a
        // request already sent.
        environment_.transport(
            ServerWebApi::request(Endpoint::smbShares, *address, token(), std::nullopt, environment_.timeLimit),
            [address = *address, output](const platform::HttpResponse& response) {
                if (!ServerWebApi::answered(response)) {
                    output->write({ServerWebApi::textLine(address),
                                   ServerWebApi::textLine(ServerWebApi::failureText(response))});
                    return;
                }
                // The same body is read twice: first as a share record, where failure ends the
                // handling with one error line, then as a JSON object for the fuller output.
                const auto share = ServerWebApi::shareRecord(*response.body);
                if (!share) {
                    output->write({"Error: Couldn't decode data into Blog"});
                    return;
                }
                // The lines are gathered and go out in a single write: the record, then the whole
                // object if there is one, then its shares member if that is found.
                std::vector<std::string> lines{ServerWebApi::textLine(share->description())};
                if (const auto object = ServerWebApi::answerObject(*response.body)) {
                    lines.push_back(ServerWebApi::valueLine(*object));
                    if (const auto shares = ServerWebApi::sharesMember(*object)) {
                        lines.push_back(ServerWebApi::valueLine(*shares));
                    }
                }
                output->write(lines);
            });
    }

    void getNfsShares() {
        const std::optional<std::string> address = serverAddressOf(Endpoint::nfsShares);
        if (!address) {
            return;
        }
        // Unlike the SMB request, this one does not write its address beforehand; the address
        // appears only with a failure.
        environment_.transport(
            ServerWebApi::request(Endpoint::nfsShares, *address, token(), std::nullopt, environment_.timeLimit),
            [address = *address, output = environment_.output](const platform::HttpResponse& response) {
                if (!ServerWebApi::answered(response)) {
                    output->write({ServerWebApi::textLine(address),
                                   ServerWebApi::textLine(ServerWebApi::failureText(response))});
                    return;
                }
                // An answer that is not a usable object writes nothing at all.
                if (const auto object = ServerWebApi::answerObject(*response.body)) {
                    output->write({ServerWebApi::valueLine(*object)});
                }
            });
    }

    // The statistics, processor statistics, logs and reboot servers: the placeholder token, never
    // a login's, so an issued token stays with the server that issued it.
    void askSystemServer(Endpoint endpoint, const std::string& hostAndPort) {
        // Host and port arrive as one text from the settings, so the address given to the
        // constructor plays no part.
        const std::optional<std::string> address = ServerWebApi::requestAddress(hostAndPort, endpoint);
        if (!address) {
            return;
        }
        const auto output = environment_.output;
        output->write({ServerWebApi::textLine(*address)});
        environment_.transport(
            ServerWebApi::request(endpoint, *address, environment_.settings.placeholderToken, std::nullopt,
                                  environment_.timeLimit),
            [endpoint, output](const platform::HttpResponse& response) {
                if (!ServerWebApi::answered(response)) {
                    output->write({ServerWebApi::textLine(ServerWebApi::failureText(response))});
                    return;
                }
                // Only the statistics answer is read through allTextsObject(); the other endpoints
                // use answerObject(). When the chosen reader gives nothing, no line is written.
                const auto object = endpoint == Endpoint::systemStats ? ServerWebApi::allTextsObject(*response.body)
                                                                      : ServerWebApi::answerObject(*response.body);
                if (object) {
                    output->write({ServerWebApi::valueLine(*object)});
                }
            });
    }

    const Environment& environment() const { return environment_; }

private:
    // The constructor puts a text in both members, an empty one when the client was made without
    // an address. The test for absence passes even then, and requestAddress() decides what becomes
    // of empty text.
    std::optional<std::string> serverAddressOf(Endpoint endpoint) const {
        if (!serverAddress_ || !portNumber_) {
            return std::nullopt;
        }
        return ServerWebApi::requestAddress(*serverAddress_, *portNumber_, endpoint);
    }

    // Continues the login by starting both list requests. An object without a token still leads to
    // them, with the token held so far; a failed request or an answer that is not an object ends
    // here.
    void didReceiveLogin(const platform::HttpResponse& response) {
        if (!ServerWebApi::answered(response)) {
            environment_.output->write({"no data", ServerWebApi::textLine(ServerWebApi::failureText(response))});
            return;
        }
        // The body may contain the token, so only its size in bytes is written: a body of {"a":1}
        // gives "7".
        environment_.output->write({std::to_string(response.body->size())});
        const std::optional<nlohmann::json> object = ServerWebApi::answerObject(*response.body);
        if (!object) {
            return;
        }
        if (std::optional<std::string> token = ServerWebApi::loginToken(*object)) {
            setToken(std::move(*token));
        }
        // These calls have to follow setToken(), because each reads the token as it builds its
        // request. They do not wait for each other, so their answers may come in either order.
        getSmbShares();
        getNfsShares();
    }

    // This has to stay declared before token_, which is initialised from its settings.
    const Environment environment_;
    const std::optional<std::string> serverAddress_;
    const std::optional<std::string> portNumber_;
    // Guards token_, which a login callback may replace while another thread reads it.
    mutable std::mutex mutex_;
    std::string token_;
};

// The time limit is not set here and keeps the default given in the class.
CorrowanSockets::Environment CorrowanSockets::Environment::system() {
    Environment environment;
    environment.settings = ServerWebApiSettings::fromEnvironment();
    environment.transport = ServerWebApi::systemTransport();
    environment.output = ServerWebApi::Output::standardOutput();
    return environment;
}

CorrowanSockets::CorrowanSockets() : CorrowanSockets(Environment::system()) {}

CorrowanSockets::CorrowanSockets(std::string serverAddress, std::string portNumber)
    : CorrowanSockets(std::move(serverAddress), std::move(portNumber), Environment::system()) {}

// Passes two empty texts on, so State always receives an address and a port.
CorrowanSockets::CorrowanSockets(Environment environment)
    : CorrowanSockets(std::string(), std::string(), std::move(environment)) {}

CorrowanSockets::CorrowanSockets(std::string serverAddress, std::string portNumber, Environment environment)
    : state_(std::make_shared<State>(std::move(serverAddress), std::move(portNumber), std::move(environment))) {}

// The accessors from here on return copies, so a caller holds no reference into State.
std::string CorrowanSockets::token() const { return state_->token(); }
void CorrowanSockets::setToken(std::string token) { state_->setToken(std::move(token)); }
std::optional<std::string> CorrowanSockets::serverAddress() const { return state_->serverAddress(); }
std::optional<std::string> CorrowanSockets::portNumber() const { return state_->portNumber(); }
std::string CorrowanSockets::baseAddress() const { return state_->baseAddress(); }

void CorrowanSockets::auth() { state_->auth(); }
void CorrowanSockets::getSmbShares() { state_->getSmbShares(); }
void CorrowanSockets::getNfsShares() { state_->getNfsShares(); }

// This and the three calls below take their host from the settings, so they also work on a client
// made without a server address.
void CorrowanSockets::getStats() {
    state_->askSystemServer(Endpoint::systemStats, state_->environment().settings.statsHost);
}

void CorrowanSockets::getCpuStats() {
    state_->askSystemServer(Endpoint::cpuStats, state_->environment().settings.cpuStatsHost);
}

void CorrowanSockets::getSystemLogs() {
    state_->askSystemServer(Endpoint::systemLogs, state_->environment().settings.logsHost);
}

// Takes the same path as the three queries and sends no body; only the endpoint and the host set
// it apart.
void CorrowanSockets::postReboot() {
    state_->askSystemServer(Endpoint::reboot, state_->environment().settings.rebootHost);
}

} // namespace kivo
