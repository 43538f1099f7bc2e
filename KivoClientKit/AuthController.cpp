/*
 * Runs a login as a chain of asynchronous steps: a request goes to the transport, its answer hops
 * to the serial queue, and there the token, the authorised state and the delegate are dealt with
 * in that order. Timer firings enter the same chain through auth(). Two mutexes divide the
 * changing state: mutex_ covers the delegate, token and flag, timerMutex_ covers the timer and its
 * generation number, and no code here holds both at once. The remaining members are const and are
 * read without a lock.
 */
#include "KivoClientKit/AuthController.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kivo {

// Both queues are left null here, which makes the constructor choose its defaults.
AuthController::Environment AuthController::Environment::system() {
    Environment environment;
    environment.settings = ServerWebApiSettings::fromEnvironment();
    environment.transport = ServerWebApi::systemTransport();
    environment.timers = platform::TimerScheduler::mainLoop();
    environment.output = ServerWebApi::Output::standardOutput();
    return environment;
}

const std::shared_ptr<AuthController>& AuthController::shared() {
    // Kept for the life of the process, also while it ends.
    static const auto* instance = new std::shared_ptr<AuthController>(make());
    return *instance;
}

std::shared_ptr<AuthController> AuthController::make() { return make(Environment::system()); }

// The constructor is private, so std::make_shared cannot reach it. Ownership by a shared_ptr is
// required, because logins and timer starts call shared_from_this().
std::shared_ptr<AuthController> AuthController::make(Environment environment) {
    return std::shared_ptr<AuthController>(new AuthController(std::move(environment)));
}

// The later initialisers read the member environment_, not the moved-from parameter, so
// environment_ has to stay the first of these members in the class.
AuthController::AuthController(Environment environment)
    : environment_(std::move(environment)),
      answers_(environment_.answerQueue
                   ? environment_.answerQueue
                   : platform::DispatchQueue::makeSerial("AuthController.answers", platform::QualityOfService::utility)),
      timerQueue_(environment_.timerQueue ? environment_.timerQueue
                                          : platform::DispatchQueue::global(platform::QualityOfService::background)),
      serverAddress_(environment_.settings.apiHost), portNumber_(environment_.settings.apiPort),
      password_(environment_.settings.password) {}

// The controller holds its delegate weakly, so this gives null once the delegate's owners have let
// it go.
std::shared_ptr<OrrenfellAuthorizationDelegate> AuthController::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void AuthController::setDelegate(const std::shared_ptr<OrrenfellAuthorizationDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

std::string AuthController::token() const {
    std::lock_guard lock(mutex_);
    return token_;
}

void AuthController::setToken(std::string token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
}

bool AuthController::authorized() const {
    std::lock_guard lock(mutex_);
    return authorized_;
}

// The flag and a strong reference to the delegate are taken under one lock, and the call comes
// after its release: a delegate that reads token() or authorized() in the callback would otherwise
// deadlock. Setting the value already held tells nobody.
void AuthController::setAuthorized(bool authorized) {
    std::shared_ptr<OrrenfellAuthorizationDelegate> delegate;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = authorized_ != authorized;
        authorized_ = authorized;
        delegate = delegate_.lock();
    }
    if (changed && delegate) {
        delegate->authorizationDidChange(authorized);
    }
}

std::optional<std::string> AuthController::httpAddress() const {
    if (!serverAddress_) {
        throw AuthorizationError::serverAddressNil;
    }
    if (!portNumber_) {
        throw AuthorizationError::portNumberNil;
    }
    return ServerWebApi::baseAddress(*serverAddress_, *portNumber_);
}

void AuthController::auth(const std::string& userName, const std::string& password) {
    requestLogin({{"username", userName}, {"password", password}});
}

void AuthController::authorize() { auth(userName_, password_); }

void AuthController::requestLogin(const std::map<std::string, std::string>& parameters) {
    std::optional<std::string> body = ServerWebApi::loginBody(parameters);
    if (!body) {
        return;
    }
    std::optional<std::string> base;
    try {
        base = httpAddress();
    } catch (AuthorizationError) {
        environment_.output->write({"error"});
        return;
    }
    if (!base) {
        return;
    }
    // Both dereferences rely on httpAddress() having returned, since it throws when either value
    // is absent.
    std::optional<std::string> address =
        ServerWebApi::requestAddress(*serverAddress_, *portNumber_, ServerWebApi::Endpoint::login);
    if (!address) {
        return;
    }
    environment_.transport(
        ServerWebApi::request(ServerWebApi::Endpoint::login, std::move(*address), std::string(), std::move(body),
                              environment_.timeLimit),
        [self = shared_from_this()](const platform::HttpResponse& response) {
            // The captured self keeps the controller alive until its answer has been handled.
            self->answers_->async([self, response] { self->didReceiveLoginAnswer(response); });
        });
}

void AuthController::didReceiveLoginAnswer(const platform::HttpResponse& response) {
    // The state changes before the failure is reported. A controller that was authorised therefore
    // sends authorizationDidChange(false) and then authorizationDidFail(), while one that was not
    // sends only the second. The stored token is left as it was.
    auto fail = [this](std::string line) {
        environment_.output->write({ServerWebApi::textLine(line)});
        setAuthorized(false);
        if (const auto listener = delegate()) {
            listener->authorizationDidFail();
        }
    };
    if (!ServerWebApi::answered(response)) {
        fail(ServerWebApi::failureText(response));
        return;
    }
    // An answer without a usable token splits by status: 401 writes "HTTP 401" and fails the
    // login, while 200 changes nothing and calls no delegate.
    const std::optional<nlohmann::json> object = ServerWebApi::answerObject(*response.body);
    std::optional<std::string> token = object ? ServerWebApi::loginToken(*object) : std::nullopt;
    if (token) {
        // The token is stored first, so a delegate told of the change already reads the new one.
        setToken(std::move(*token));
        setAuthorized(true);
        if (const auto listener = delegate()) {
            listener->authorizationDidSucceed();
        }
    } else if (response.statusCode >= 400) {
        // A refusal is a failed login, not an answer to ignore.
        fail("HTTP " + std::to_string(response.statusCode));
    }
}

void AuthController::checkAuthorizationEveryTimeInterval(double timeInterval) {
    // A rejected interval returns before the generation moves, so a timer already running carries
    // on.
    if (!std::isfinite(timeInterval) || timeInterval < 1) {
        return;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(timerMutex_);
        // Raising the number here silences the earlier timer at once, although it is only replaced
        // later on timerQueue_.
        generation = ++timerGeneration_;
    }
    // 2.5 seconds become 2500 ms. The cap keeps the conversion within the range of long long, even
    // when the product overflows to infinity.
    const auto interval =
        std::chrono::milliseconds(static_cast<long long>(std::min(timeInterval * 1000.0, 1e15)));
    timerQueue_->async([self = shared_from_this(), interval, generation, userName = userName_, password = password_] {
            std::lock_guard lock(self->timerMutex_);
            if (generation != self->timerGeneration_) {
                return; // stopped or started again meanwhile
            }
            if (self->authorizationCheckTimer_) {
                self->authorizationCheckTimer_->invalidate();
                self->authorizationCheckTimer_.reset();
            }
            // The field is assigned while timerMutex_ is held, so a firing on another thread
            // cannot examine it before it is set.
            self->authorizationCheckTimer_ = self->environment_.timers->schedule(
                interval, true, [self, generation, userName, password] {
                    self->didRecieveAuthorizationResponce(generation, userName, password);
                });
        });
}

void AuthController::stopCheckAuthorizationEveryTimeInterval() {
    std::optional<platform::Timer> timer;
    {
        std::lock_guard lock(timerMutex_);
        // This also cancels a start still waiting on timerQueue_, for which there is no timer to
        // invalidate yet.
        ++timerGeneration_;
        timer = std::move(authorizationCheckTimer_);
        // A moved-from optional still counts as holding a value, so it has to be emptied
        // explicitly.
        authorizationCheckTimer_.reset();
    }
    if (timer) {
        timer->invalidate();
    }
}

// A firing may already be under way when the timer is stopped, so it checks again under the lock:
// started as generation 1 and stopped, which makes it 2, it returns without a login. The lock is
// released before auth() runs.
void AuthController::didRecieveAuthorizationResponce(std::uint64_t generation, const std::string& userName,
                                                     const std::string& password) {
    {
        std::lock_guard lock(timerMutex_);
        if (generation != timerGeneration_ || !authorizationCheckTimer_ || !authorizationCheckTimer_->isValid()) {
            return;
        }
    }
    auth(userName, password);
}

} // namespace kivo
