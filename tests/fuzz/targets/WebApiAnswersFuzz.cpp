// The storage server's HTTP API as its clients read it: an answer's bytes as the login's token, the
// share list's object, share record and "shares" member, the all-texts answers and the lines written
// of them; and the address settings (host and port, "host:port", the share-list address).
#include <string>

#include "FuzzTarget.h"
#include "KivoClientKit/ServerWebApi.h"

VESSAMONT_FUZZ_TARGET(web_api_answers) {
    using kivo::ServerWebApi;
    const std::string text(input);

    platform::HttpResponse response;
    response.body = text;
    response.statusCode = 200;
    (void)ServerWebApi::answered(response);
    response.body.reset();
    response.error = text;
    (void)ServerWebApi::failureText(response);

    if (const auto object = ServerWebApi::answerObject(input)) {
        (void)ServerWebApi::loginToken(*object);
        if (const auto shares = ServerWebApi::sharesMember(*object)) {
            (void)ServerWebApi::valueLine(*shares);
        }
        (void)ServerWebApi::valueLine(*object);
    }
    if (const auto record = ServerWebApi::shareRecord(input)) {
        (void)record->description();
    }
    if (const auto texts = ServerWebApi::allTextsObject(input)) {
        (void)ServerWebApi::valueLine(*texts);
    }
    (void)ServerWebApi::textLine(input);

    // Settings are texts a user or a file can set: the same bytes as addresses.
    (void)ServerWebApi::shareListAddress(text);
    (void)ServerWebApi::requestAddress(text, ServerWebApi::Endpoint::smbShares);
    const auto colon = text.find(':');
    if (colon != std::string::npos) {
        (void)ServerWebApi::requestAddress(text.substr(0, colon), text.substr(colon + 1),
                                           ServerWebApi::Endpoint::login);
    }
    (void)ServerWebApi::loginBody({{"username", "main"}, {"password", text}});
}
