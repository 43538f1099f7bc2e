#pragma once
// The process's one Avahi client, on the GLib default main context (its callbacks arrive on the
// main thread). Made at the first use with AVAHI_CLIENT_NO_FAIL, so it waits for a daemon that is
// not there yet. When the daemon goes, the observers hear it first, then a new client is made from
// an idle callback. Main thread only.
#include <vector>

struct AvahiClient;
struct AvahiGLibPoll;

namespace platform {

class AvahiClientConnection {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        // The client runs: browsers and resolvers can be made now.
        virtual void avahiClientDidStart() = 0;
        // The client is about to be freed: free every object made on it.
        virtual void avahiClientWillGo() = 0;
    };

    static AvahiClientConnection& shared();

    // The running client, or null. Makes a client when there is none (no bus: tried again at the
    // next call).
    AvahiClient* runningClient();

    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);

private:
    AvahiClientConnection() = default;
    void makeClient();
    void stateChanged(AvahiClient* client, int state);
    void clientFailed();
    static int replaceClient(void* self);

    AvahiGLibPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    bool running_ = false;
    unsigned replaceSource_ = 0;
    std::vector<Observer*> observers_;
};

} // namespace platform
