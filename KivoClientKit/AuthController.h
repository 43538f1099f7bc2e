#pragma once
// The token login of the storage server's HTTP API: sends the login request, keeps the bearer
// token and an authorised state, tells one delegate of each outcome, and can log in again on a
// timer. Nothing in the application uses it; the share-list client reads its token.
//
// Answers are handled on the controller's own serial queue, in the order they arrive; the token
// and the state are guarded, and the delegate is called outside the lock. Writes go to the
// standard output only, and never hold the password or a token.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KivoClientKit/AuthorizationError.h"
#include "KivoClientKit/OrrenfellAuthorizationDelegate.h"
#include "KivoClientKit/ServerWebApi.h"
#include "KivoClientKit/ServerWebApiSettings.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/Timer.h"
#include "Platform/runtime/TimerScheduler.h"

namespace kivo {

class AuthController : public std::enable_shared_from_this<AuthController> {
public:
    struct Environment {
        ServerWebApiSettings settings;  // the server's host and port, the password
        ServerWebApi::Transport transport;
        std::shared_ptr<platform::TimerScheduler> timers; // the re-login timer's run loop
        std::shared_ptr<ServerWebApi::Output> output;
        std::chrono::milliseconds timeLimit = ServerWebApi::timeLimit;
        // Where answers are handled (none: a serial queue of the controller's own) and where the
        // re-login timer is replaced (none: the global background queue).
        std::shared_ptr<platform::DispatchQueue> answerQueue;
        std::shared_ptr<platform::DispatchQueue> timerQueue;

        // This process's settings, libcurl, the main run loop, standard output.
        static Environment system();
    };

    // The process's controller, made on first use.
    static const std::shared_ptr<AuthController>& shared();
    // Further, independent controllers.
    static std::shared_ptr<AuthController> make();
    static std::shared_ptr<AuthController> make(Environment environment);

    AuthController(const AuthController&) = delete;
    AuthController& operator=(const AuthController&) = delete;

    std::shared_ptr<OrrenfellAuthorizationDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<OrrenfellAuthorizationDelegate>& delegate);
    std::string token() const;
    void setToken(std::string token);
    bool authorized() const;
    // A new value is told to the delegate before this returns, on the calling thread.
    void setAuthorized(bool authorized);

    // "http://" + server address + ":" + port; throws AuthorizationError when either is absent.
    std::optional<std::string> httpAddress() const;

    // Each returns at once; the outcome arrives later through token, authorized and the delegate.
    void auth(const std::string& userName, const std::string& password);
    void authorize();
    void requestLogin(const std::map<std::string, std::string>& parameters);

    // Logs in again every interval (seconds; a finite number of at least 1), first one interval
    // from now, with the credentials of this moment; replaces an earlier timer.
    void checkAuthorizationEveryTimeInterval(double timeInterval);
    // Final: no firing after it sends anything.
    void stopCheckAuthorizationEveryTimeInterval();
    // One firing of the timer started as `generation`.
    void didRecieveAuthorizationResponce(std::uint64_t generation, const std::string& userName,
                                         const std::string& password);

private:
    explicit AuthController(Environment environment);

    void didReceiveLoginAnswer(const platform::HttpResponse& response);

    const Environment environment_;
    const std::shared_ptr<platform::DispatchQueue> answers_;
    const std::shared_ptr<platform::DispatchQueue> timerQueue_;
    const std::optional<std::string> serverAddress_;
    const std::optional<std::string> portNumber_;
    const std::string userName_ = std::string(ServerWebApi::userName);
    const std::string password_;

    mutable std::mutex mutex_;
    std::weak_ptr<OrrenfellAuthorizationDelegate> delegate_;
    std::string token_;
    bool authorized_ = false;

    std::mutex timerMutex_;
    std::optional<platform::Timer> authorizationCheckTimer_;
    std::uint64_t timerGeneration_ = 0;
};

} // namespace kivo
