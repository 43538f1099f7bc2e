/*
 * Sends one request for the share list and writes the answer as lines to the shared output. Both
 * public methods get the request from shareListRequest, hand it to the transport and leave the
 * writing of the answer to a completion. The completions capture the address and the output, not
 * the controller, so the controller may be gone by the time the answer comes.
 */
#include "KivoClientKit/SharesController.h"

#include <utility>
#include <vector>

namespace kivo {

SharesController::Environment SharesController::Environment::system() {
    Environment environment;
    environment.shareListAddress = ServerWebApiSettings::fromEnvironment().sharesUrl;
    environment.transport = ServerWebApi::systemTransport();
    environment.output = ServerWebApi::Output::standardOutput();
    environment.authController = AuthController::shared();
    return environment;
}

SharesController::SharesController() : SharesController(Environment::system()) {}

SharesController::SharesController(Environment environment) : environment_(std::move(environment)) {}

std::optional<platform::HttpClient::Request> SharesController::shareListRequest() const {
    // An empty or unusable address ends here, before the token is read, and both callers then send
    // and write nothing.
    std::optional<std::string> address = ServerWebApi::shareListAddress(environment_.shareListAddress);
    if (!address) {
        return std::nullopt;
    }
    // The token as it is now; empty before any login.
    return ServerWebApi::request(ServerWebApi::Endpoint::smbShares, std::move(*address),
                                 environment_.authController->token(), std::nullopt, environment_.timeLimit);
}

void SharesController::requestShares() {
    std::optional<platform::HttpClient::Request> request = shareListRequest();
    if (!request) {
        return;
    }
    const auto output = environment_.output;
    // Written before the transport is called, so the address precedes the lines of its answer.
    output->write({ServerWebApi::textLine(request->url)});
    environment_.transport(*request, [url = request->url, output](const platform::HttpResponse& response) {
        if (!ServerWebApi::answered(response)) {
            output->write({ServerWebApi::textLine(url), ServerWebApi::textLine(ServerWebApi::failureText(response))});
            return;
        }
        // The lines are collected and written in one call, so another request's output cannot come
        // between them.
        std::vector<std::string> lines;
        if (const auto object = ServerWebApi::answerObject(*response.body)) {
            lines.push_back(ServerWebApi::valueLine(*object));
            if (const auto shares = ServerWebApi::sharesMember(*object)) {
                lines.push_back(ServerWebApi::valueLine(*shares));
            }
        }
        // The record is decoded from the raw bytes, independently of the object above. An answer
        // {"shares":[]} gives the object's line, a line "[]", and then either the four share texts
        // or the error line.
        if (const auto share = ServerWebApi::shareRecord(*response.body)) {
            for (const std::string& text : {share->description(), share->name(), share->mountPath(), share->connectionType()}) {
                lines.push_back(ServerWebApi::textLine(text));
            }
        } else {
            lines.emplace_back("Error: Couldn't decode data into Share");
        }
        output->write(lines);
    });
}

void SharesController::requestSharesJson() {
    std::optional<platform::HttpClient::Request> request = shareListRequest();
    if (!request) {
        return;
    }
    environment_.transport(*request, [url = request->url, output = environment_.output](const platform::HttpResponse& response) {
        if (!ServerWebApi::answered(response)) {
            output->write({ServerWebApi::textLine(url), ServerWebApi::textLine(ServerWebApi::failureText(response))});
            return;
        }
        // An answer that is not a JSON object writes nothing here, whereas requestShares would
        // still write its share lines or its error line.
        if (const auto object = ServerWebApi::answerObject(*response.body)) {
            output->write({ServerWebApi::valueLine(*object)});
        }
    });
}

} // namespace kivo
