#include "Platform/network/AvahiClientConnection.h"

#include <algorithm>

#include <avahi-client/client.h>
#include <avahi-common/error.h>
#include <avahi-glib/glib-watch.h>
#include <glib.h>

namespace platform {

AvahiClientConnection& AvahiClientConnection::shared() {
    // Kept for the life of the process: objects made on the client may live as long.
    static auto* connection = new AvahiClientConnection();
    return *connection;
}

AvahiClient* AvahiClientConnection::runningClient() {
    if (client_ == nullptr && replaceSource_ == 0) {
        makeClient();
    }
    return running_ ? client_ : nullptr;
}

void AvahiClientConnection::addObserver(Observer* observer) {
    observers_.push_back(observer);
}

void AvahiClientConnection::removeObserver(Observer* observer) {
    std::erase(observers_, observer);
}

void AvahiClientConnection::makeClient() {
    if (poll_ == nullptr) {
        poll_ = avahi_glib_poll_new(nullptr, G_PRIORITY_DEFAULT);
        if (poll_ == nullptr) {
            return;
        }
    }
    int error = 0;
    // The callback may run before avahi_client_new returns; it is handed the client itself.
    AvahiClient* client = avahi_client_new(
        avahi_glib_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
        [](AvahiClient* c, AvahiClientState state, void* self) {
            static_cast<AvahiClientConnection*>(self)->stateChanged(c, state);
        },
        this, &error);
    if (client == nullptr) {
        // No system bus: nothing is reported; the next search tries again.
        client_ = nullptr;
        running_ = false;
        return;
    }
    client_ = client;
}

void AvahiClientConnection::stateChanged(AvahiClient* client, int state) {
    client_ = client;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        if (!running_) {
            running_ = true;
            for (auto* observer : std::vector<Observer*>(observers_)) {
                if (std::ranges::find(observers_, observer) != observers_.end()) {
                    observer->avahiClientDidStart();
                }
            }
        }
        break;
    case AVAHI_CLIENT_FAILURE:
        clientFailed();
        break;
    default: // registering, collision, connecting: the browsers keep running or wait
        break;
    }
}

void AvahiClientConnection::clientFailed() {
    running_ = false;
    for (auto* observer : std::vector<Observer*>(observers_)) {
        if (std::ranges::find(observers_, observer) != observers_.end()) {
            observer->avahiClientWillGo();
        }
    }
    // The client is freed outside its own callback, and a new one made in its place.
    if (replaceSource_ == 0) {
        replaceSource_ = g_idle_add(&AvahiClientConnection::replaceClient, this);
    }
}

int AvahiClientConnection::replaceClient(void* self) {
    auto* connection = static_cast<AvahiClientConnection*>(self);
    connection->replaceSource_ = 0;
    if (connection->client_ != nullptr) {
        avahi_client_free(connection->client_);
        connection->client_ = nullptr;
    }
    connection->makeClient();
    return G_SOURCE_REMOVE;
}

} // namespace platform
