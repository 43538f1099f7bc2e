#pragma once
// Hears the outcomes of AuthController's logins. AuthController holds its delegate weakly.

namespace kivo {

class OrrenfellAuthorizationDelegate {
public:
    virtual ~OrrenfellAuthorizationDelegate() = default;
    // A login exchange failed: no answer, a transport error, or a refusal without a token.
    virtual void authorizationDidFail() = 0;
    // A login answer carried a token, and it is stored.
    virtual void authorizationDidSucceed() = 0;
    // `authorized` took a new value.
    virtual void authorizationDidChange(bool authorized) = 0;
};

} // namespace kivo
