/*
 * Carries out the networksetup commands through libnm and sysfs. The entry point checks the shape
 * of the arguments, connects a client and passes both to one function per command; a null client
 * stands for a NetworkManager that is not running. Service commands work on a snapshot that joins
 * profiles, devices and hardware ports. Changing commands pick a service from it, create a profile
 * for a bare wired port, and give the changer an edit and a test of success; it saves, applies,
 * waits and puts the old profile back on failure. Waiting runs the GLib main context, which is how
 * libnm's objects receive their updates.
 */
#include "Platform/tools/NetworkSetupTool.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>

// nm-errors.h declares its quark functions without C linkage markers.
extern "C" {
#include <NetworkManager.h>
}

#include "Platform/network/NetworkPorts.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/SystemPaths.h"
#include "Platform/runtime/Text.h"
#include "Platform/tools/EthernetMedia.h"

namespace platform::tools {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Exit status for a service, port or device that cannot be found, as opposed to a change that
// failed.
constexpr int kExitUnknown = 4;
constexpr int kExitNotAuthorised = 7;
// Limits a whole Changer, not one call: creating a profile, saving, applying and waiting for the
// effect share it. Putting the old profile back gets a fresh one.
constexpr auto kChangeLimit = 10s;
constexpr auto kMediaLimit = 20s;
// After NM reports a change done, the kernel either shows it at once or has refused it.
constexpr auto kSettleGrace = 2s;

constexpr const char* kNoteLine = "An asterisk (*) denotes that a network service is disabled.";

// ------------------------------------------------------------------ GLib ownership

template <class T>
struct GObjectDeleter {
    void operator()(T* object) const {
        if (object) {
            g_object_unref(object);
        }
    }
};
// Owns one reference. Pointers that libnm merely lends, such as devices and the client's profiles,
// must not be put in it, or they would be released once too often.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Needs no null check, since unique_ptr does not call its deleter for a null pointer; an ErrorPtr
// made from an unset error is fine.
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// What a failed step hands up to the form: the exit status of the process and the text printed
// after "** Error: ".
struct Failure {
    int status = kExitFailure;
    std::string message;
};

// Turns a GError into an exit status and a message. A refusal can also arrive as a plain D-Bus
// error outside NetworkManager's two error domains, so the message text is searched as well. For
// example "Insufficient privileges" gives status 7 and "cannot change the service: Insufficient
// privileges". A null error gives "unknown error" and the general failure status.
Failure failureFrom(const GError* error, const std::string& what) {
    const std::string message = error ? error->message : "unknown error";
    const bool refused =
        error && (g_error_matches(error, NM_SETTINGS_ERROR, NM_SETTINGS_ERROR_PERMISSION_DENIED) ||
                  g_error_matches(error, NM_MANAGER_ERROR, NM_MANAGER_ERROR_PERMISSION_DENIED) ||
                  message.find("not authorized") != std::string::npos ||
                  message.find("Not authorized") != std::string::npos ||
                  message.find("PermissionDenied") != std::string::npos ||
                  message.find("Insufficient privileges") != std::string::npos);
    return {refused ? kExitNotAuthorised : kExitFailure, what + ": " + message};
}

// Runs the main context until `done` holds or the deadline passes (woken at least every 50 ms).
bool iterateUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    GMainContext* context = g_main_context_get_thread_default();
    if (!context) {
        context = g_main_context_default();
    }
    // The iteration below may block until something happens. This timer bounds that sleep, so the
    // deadline is noticed, and so are conditions that raise no event here, such as a sysfs value
    // or elapsed time.
    GSource* tick = g_timeout_source_new(50);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    // The condition is tested before the clock, so one that already holds succeeds without an
    // iteration even when the deadline has passed.
    bool reached = done();
    while (!reached && Clock::now() < deadline) {
        g_main_context_iteration(context, TRUE);
        reached = done();
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    return reached;
}

// One asynchronous libnm call awaited with a limit; on the limit it is cancelled and still awaited.
class Call {
public:
    // Use one object for one request and leave it where it is until await returns: its address is
    // the callback's user data, so a moved object would not get the result.
    Call() : cancellable_(g_cancellable_new()) {}
    GCancellable* cancellable() const { return cancellable_.get(); }
    GAsyncReadyCallback callback() const { return &Call::finished; }
    gpointer data() { return this; }
    // The result, or none when the limit passed.
    GAsyncResult* await(Clock::time_point deadline) {
        // The callback writes into this object, which usually lives on the caller's stack, so
        // after cancelling it is still given time to arrive. Whatever it brings then is dropped,
        // and the caller sees null.
        if (!iterateUntil([this] { return result_ != nullptr; }, deadline)) {
            g_cancellable_cancel(cancellable_.get());
            iterateUntil([this] { return result_ != nullptr; }, Clock::now() + 5s);
            return nullptr;
        }
        return result_.get();
    }

private:
    static void finished(GObject*, GAsyncResult* result, gpointer data) {
        // GIO lends the result just for the duration of the callback, while the matching finish
        // function is called later, after await; the extra reference keeps it alive until then.
        static_cast<Call*>(data)->result_.reset(G_ASYNC_RESULT(g_object_ref(result)));
    }
    GObjectPtr<GCancellable> cancellable_;
    GObjectPtr<GAsyncResult> result_;
};

// ------------------------------------------------------------------ text helpers

std::string ipv4Text(std::uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{networkOrder};
    return ::inet_ntop(AF_INET, &address, text, sizeof text) ? text : "";
}

std::string maskText(unsigned prefix) {
    const std::uint32_t mask = prefix == 0 ? 0 : 0xffffffffU << (32 - prefix);
    return ipv4Text(htonl(mask));
}

// An attribute that cannot be read gives an empty string, so a caller comparing "carrier" with "1"
// takes it as no link. The kernel ends its values with a newline, which must go for such
// comparisons to work.
std::string sysfsAttribute(const std::string& device, const char* name) {
    std::string text =
        FileManager::readBytes(SystemPaths::resolve("/sys/class/net/" + device + "/" + name)).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// ------------------------------------------------------------------ the NM model

bool isServiceType(const char* type) {
    // Only wired and Wi-Fi profiles count as services; VPN, bridge and other profile types are
    // left out, as is a profile without a type.
    return type && (std::string_view(type) == NM_SETTING_WIRED_SETTING_NAME ||
                    std::string_view(type) == NM_SETTING_WIRELESS_SETTING_NAME);
}

// Virtual Ethernet pairs count as ports too. A device NetworkManager does not manage is left out,
// since a profile could not be applied to it.
bool isPortDevice(NMDevice* device) {
    const NMDeviceType type = nm_device_get_device_type(device);
    return (type == NM_DEVICE_TYPE_ETHERNET || type == NM_DEVICE_TYPE_WIFI || type == NM_DEVICE_TYPE_VETH) &&
           nm_device_get_managed(device);
}

// One row of the listing. The profile and device pointers are borrowed from the client and must
// not be released. The port is none for a profile that no present device can be matched to.
struct Service {
    std::string name;
    NMRemoteConnection* profile = nullptr; // none: a port without a profile
    std::optional<NetworkPort> port;
    NMDevice* device = nullptr;
    int priority = 0;
    bool active = false;
};

// A snapshot taken by the constructor; later changes in NetworkManager do not show in it. Names
// are unique within it. The pointers its lookups return point into its own vector, so they are
// good just as long as the object lives.
class Services {
public:
    explicit Services(NMClient* client) : client_(client) { load(); }

    const std::vector<Service>& all() const { return services_; }

    const Service* named(const std::string& name) const {
        for (const auto& service : services_) {
            if (service.name == name) {
                return &service;
            }
        }
        return nullptr;
    }

    // Searches the ports NetworkManager manages, so a port known to the system but not managed is
    // not found.
    std::optional<NetworkPort> portForDevice(const std::string& device) const {
        for (const auto& port : ports_) {
            if (port.device == device) {
                return port;
            }
        }
        return std::nullopt;
    }

    std::optional<NetworkPort> portNamed(const std::string& name) const {
        for (const auto& port : ports_) {
            if (port.name == name) {
                return port;
            }
        }
        return std::nullopt;
    }

    // The service a device form changes: the profile active on it, else one bound to it, else the
    // port's own entry (a profile is made on the first change).
    const Service* forDevice(const std::string& device) const {
        const Service* bound = nullptr;
        const Service* bare = nullptr;
        for (const auto& service : services_) {
            if (!service.port || service.port->device != device) {
                continue;
            }
            if (service.profile && service.active) {
                return &service;
            }
            // The services are sorted, so the first profile kept here is the one with the highest
            // priority among those not active on the device.
            if (service.profile && !bound) {
                bound = &service;
            }
            if (!service.profile) {
                bare = &service;
            }
        }
        return bound ? bound : bare;
    }

private:
    // The order of the steps matters: ports come first because profiles are matched to them, and
    // profiles come before bare ports because a port gets an entry of its own just when no profile
    // serves it. Sorting comes last, as it moves the elements.
    void load() {
        const GPtrArray* devices = nm_client_get_devices(client_);
        std::vector<NMDevice*> managed;
        for (guint i = 0; devices && i < devices->len; ++i) {
            auto* device = NM_DEVICE(g_ptr_array_index(devices, i));
            if (isPortDevice(device)) {
                managed.push_back(device);
            }
        }
        // Keeps the order of the system's port list, but just those ports whose interface is among
        // the managed devices.
        for (auto& port : NetworkPorts::list()) {
            const bool known = std::any_of(managed.begin(), managed.end(), [&](NMDevice* device) {
                return port.device == nm_device_get_iface(device);
            });
            if (known) {
                ports_.push_back(std::move(port));
            }
        }

        const GPtrArray* connections = nm_client_get_connections(client_);
        for (guint i = 0; connections && i < connections->len; ++i) {
            auto* profile = NM_REMOTE_CONNECTION(g_ptr_array_index(connections, i));
            NMConnection* connection = NM_CONNECTION(profile);
            const char* id = nm_connection_get_id(connection);
            // A name with a line break would split a row of the line-based listing, so such a
            // profile is left out, as is one without a name.
            if (!id || !isServiceType(nm_connection_get_connection_type(connection)) ||
                std::string_view(id).find_first_of("\r\n") != std::string_view::npos) {
                continue;
            }
            Service service;
            service.name = id;
            service.profile = profile;
            NMSettingConnection* setting = nm_connection_get_setting_connection(connection);
            // The autoconnect priority serves as the service order; a profile without the setting
            // counts as 0.
            service.priority = setting ? nm_setting_connection_get_autoconnect_priority(setting) : 0;
            // This call also sets service.active, when the profile is the one running on the
            // device.
            service.device = deviceOf(profile, managed, service.active);
            if (service.device) {
                service.port = portForDevice(nm_device_get_iface(service.device));
            }
            addProfileService(std::move(service));
        }

        for (const auto& port : ports_) {
            const bool served = std::any_of(services_.begin(), services_.end(), [&](const Service& service) {
                return service.port && service.port->device == port.device;
            });
            // The name is tested as well, so a port is not listed under a name that a profile
            // already bears; this keeps lookups by name unambiguous.
            if (!served && !named(port.name)) {
                Service bare;
                bare.name = port.name;
                bare.port = port;
                for (NMDevice* device : managed) {
                    if (port.device == nm_device_get_iface(device)) {
                        bare.device = device;
                    }
                }
                services_.push_back(std::move(bare));
            }
        }
        // Higher priority first, then by name: "Office" with 10 comes before "Home" and "Lab" with
        // 0. Names compare byte by byte, so capitals sort before small letters.
        std::stable_sort(services_.begin(), services_.end(), [](const Service& a, const Service& b) {
            if (a.priority != b.priority) {
                return a.priority > b.priority;
            }
            return a.name < b.name;
        });
    }

    // Of several profiles with one id the active one answers, else the first.
    void addProfileService(Service service) {
        // A replaced entry keeps its place in the vector, and the name stays unique. An inactive
        // profile, or a second active one, is dropped.
        for (auto& existing : services_) {
            if (existing.name == service.name) {
                if (service.active && !existing.active) {
                    existing = std::move(service);
                }
                return;
            }
        }
        services_.push_back(std::move(service));
    }

    // Finds the device in three full passes, from the surest sign to the weakest: the profile runs
    // on it, the profile names its interface, or NetworkManager offers the profile for it.
    // Separate passes keep a device that is merely able to use the profile from winning over the
    // one named in it. Sets active in the first pass and otherwise leaves it alone, so the caller
    // must start it as false.
    NMDevice* deviceOf(NMRemoteConnection* profile, const std::vector<NMDevice*>& managed, bool& active) const {
        for (NMDevice* device : managed) {
            NMActiveConnection* running = nm_device_get_active_connection(device);
            // Comparing pointers is enough, because the client keeps one object per profile and
            // hands out that same object.
            if (running && nm_active_connection_get_connection(running) == profile) {
                active = true;
                return device;
            }
        }
        const char* bound = nm_connection_get_interface_name(NM_CONNECTION(profile));
        for (NMDevice* device : managed) {
            if (bound && std::string_view(bound) == nm_device_get_iface(device)) {
                return device;
            }
        }
        for (NMDevice* device : managed) {
            const GPtrArray* available = nm_device_get_available_connections(device);
            for (guint i = 0; available && i < available->len; ++i) {
                if (g_ptr_array_index(available, i) == profile) {
                    return device;
                }
            }
        }
        return nullptr;
    }

    NMClient* client_;
    std::vector<NetworkPort> ports_;
    std::vector<Service> services_;
};

// ------------------------------------------------------------------ reading

void printInfo(const Service& service, std::ostream& out) {
    // A bare port has no connection, so the settings below are null and it prints as DHCP and
    // automatic IPv6 without addresses.
    NMConnection* connection = service.profile ? NM_CONNECTION(service.profile) : nullptr;
    NMSettingIPConfig* ip4 = connection ? nm_connection_get_setting_ip4_config(connection) : nullptr;
    NMSettingIPConfig* ip6 = connection ? nm_connection_get_setting_ip6_config(connection) : nullptr;
    const std::string method4 = ip4 && nm_setting_ip_config_get_method(ip4) ? nm_setting_ip_config_get_method(ip4)
                                                                             : NM_SETTING_IP4_CONFIG_METHOD_AUTO;
    // Any method other than "auto" is printed as manual, shared and link-local ones included.
    const bool dhcp = method4 == NM_SETTING_IP4_CONFIG_METHOD_AUTO;
    out << (dhcp ? "DHCP Configuration" : "Manual Configuration") << "\n";

    std::string address = "none", mask = "none", router = "none";
    // What the device has now goes before what the profile asks for, so a DHCP service shows its
    // lease. The profile's own address is the fallback for a service that is not active or has no
    // address yet. The first address is shown when there are several.
    NMIPConfig* live4 = service.active && service.device ? nm_device_get_ip4_config(service.device) : nullptr;
    const GPtrArray* liveAddresses = live4 ? nm_ip_config_get_addresses(live4) : nullptr;
    if (liveAddresses && liveAddresses->len > 0) {
        auto* first = static_cast<NMIPAddress*>(g_ptr_array_index(liveAddresses, 0));
        address = nm_ip_address_get_address(first);
        mask = maskText(nm_ip_address_get_prefix(first));
        const char* gateway = nm_ip_config_get_gateway(live4);
        // The word for a missing gateway depends on the method: "none" under DHCP, "(null)" for a
        // manual address.
        router = gateway && *gateway ? gateway : (dhcp ? "none" : "(null)");
    } else if (ip4 && nm_setting_ip_config_get_num_addresses(ip4) > 0) {
        NMIPAddress* first = nm_setting_ip_config_get_address(ip4, 0);
        address = nm_ip_address_get_address(first);
        mask = maskText(nm_ip_address_get_prefix(first));
        const char* gateway = nm_setting_ip_config_get_gateway(ip4);
        router = gateway && *gateway ? gateway : "(null)";
    }
    out << "IP address: " << address << "\n" << "Subnet mask: " << mask << "\n" << "Router: " << router << "\n";
    if (dhcp) {
        const char* clientId = ip4 ? nm_setting_ip4_config_get_dhcp_client_id(NM_SETTING_IP4_CONFIG(ip4)) : nullptr;
        out << "Client ID: " << (clientId ? clientId : "") << "\n";
    }

    const std::string method6 = ip6 && nm_setting_ip_config_get_method(ip6) ? nm_setting_ip_config_get_method(ip6)
                                                                             : NM_SETTING_IP6_CONFIG_METHOD_AUTO;
    // Methods other than manual, ignore and disabled, for example "dhcp" or "link-local", print as
    // "Automatic".
    const char* ipv6 = method6 == NM_SETTING_IP6_CONFIG_METHOD_MANUAL ? "Manual"
                       : (method6 == NM_SETTING_IP6_CONFIG_METHOD_IGNORE ||
                          method6 == NM_SETTING_IP6_CONFIG_METHOD_DISABLED)
                           ? "Off"
                           : "Automatic";
    out << "IPv6: " << ipv6 << "\n";
    std::string address6 = "none", router6 = "none";
    // The same choice as for IPv4, live values before the profile's, but a missing router is
    // "none" in both cases.
    NMIPConfig* live6 = service.active && service.device ? nm_device_get_ip6_config(service.device) : nullptr;
    const GPtrArray* live6Addresses = live6 ? nm_ip_config_get_addresses(live6) : nullptr;
    if (live6Addresses && live6Addresses->len > 0) {
        address6 = nm_ip_address_get_address(static_cast<NMIPAddress*>(g_ptr_array_index(live6Addresses, 0)));
        const char* gateway = nm_ip_config_get_gateway(live6);
        router6 = gateway && *gateway ? gateway : "none";
    } else if (ip6 && nm_setting_ip_config_get_num_addresses(ip6) > 0) {
        address6 = nm_ip_address_get_address(nm_setting_ip_config_get_address(ip6, 0));
        const char* gateway = nm_setting_ip_config_get_gateway(ip6);
        router6 = gateway && *gateway ? gateway : "none";
    }
    out << "IPv6 IP address: " << address6 << "\n" << "IPv6 Router: " << router6 << "\n";
    if (service.port) {
        out << (service.port->wireless ? "Wi-Fi ID: " : "Ethernet Address: ") << service.port->macAddress << "\n";
    }
}

// "Current:" names what the profile asks for; a bare port or auto-negotiation is "autoselect".
std::string requestedMedia(const Service* service) {
    // Null for a missing service, a bare port and a profile without a wired setting.
    NMSettingWired* wired =
        service && service->profile ? nm_connection_get_setting_wired(NM_CONNECTION(service->profile)) : nullptr;
    if (!wired || nm_setting_wired_get_auto_negotiate(wired) || nm_setting_wired_get_speed(wired) == 0) {
        return "autoselect";
    }
    // An unset duplex counts as full. The profile does not store the kind of cable, so the name is
    // formed for copper: speed 100 with "half" gives "100baseTX <half-duplex>".
    const char* duplex = nm_setting_wired_get_duplex(wired);
    return EthernetMedia::text(
        {static_cast<int>(nm_setting_wired_get_speed(wired)), !duplex || std::string_view(duplex) != "half", false});
}

// ------------------------------------------------------------------ changing

class Changer {
public:
    // The clock starts here, so build the object right before the change and use it for one
    // command.
    Changer(NMClient* client, Clock::duration limit) : client_(client), deadline_(Clock::now() + limit) {}

    // The service's profile, made for its port when it has none yet.
    std::optional<Failure> ensureProfile(Service& service) {
        // Fills in the caller's Service and leaves its device and port alone. An interface name is
        // all a wired profile needs, whereas a Wi-Fi profile cannot exist without its network.
        if (service.profile) {
            return std::nullopt;
        }
        if (!service.port || service.port->wireless) {
            return Failure{kExitFailure, "a Wi-Fi service needs a network to join first"};
        }
        auto made = addProfile(service.name, service.port->device);
        if (!made) {
            return made.error();
        }
        service.profile = *made;
        return std::nullopt;
    }

    // A new Ethernet profile for the interface; not activated.
    struct Made {
        // Borrowed from the client. Null means that the failure beside it is set.
        NMRemoteConnection* profile = nullptr;
        std::optional<Failure> failure;
        explicit operator bool() const { return profile != nullptr; }
        NMRemoteConnection* operator*() const { return profile; }
        Failure error() const { return failure.value_or(Failure{}); }
    };
    // Creates a DHCP profile bound to the interface and returns when the client lists it, so that
    // the result can be used like any other profile. Autoconnect is on, which lets NetworkManager
    // bring it up by itself; nothing here activates it.
    Made addProfile(const std::string& name, const std::string& device) {
        NMConnection* connection = nm_simple_connection_new();
        GObjectPtr<NMConnection> owner(connection);
        auto* base = NM_SETTING_CONNECTION(nm_setting_connection_new());
        char* uuid = nm_utils_uuid_generate();
        g_object_set(base, NM_SETTING_CONNECTION_ID, name.c_str(), NM_SETTING_CONNECTION_UUID, uuid,
                     NM_SETTING_CONNECTION_TYPE, NM_SETTING_WIRED_SETTING_NAME, NM_SETTING_CONNECTION_INTERFACE_NAME,
                     device.c_str(), NM_SETTING_CONNECTION_AUTOCONNECT, TRUE, nullptr);
        g_free(uuid);
        // The connection takes over each setting added to it, so the settings are not released
        // here.
        nm_connection_add_setting(connection, NM_SETTING(base));
        nm_connection_add_setting(connection, nm_setting_wired_new());
        auto* ip4 = nm_setting_ip4_config_new();
        g_object_set(ip4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO, nullptr);
        nm_connection_add_setting(connection, ip4);
        auto* ip6 = nm_setting_ip6_config_new();
        g_object_set(ip6, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP6_CONFIG_METHOD_AUTO, nullptr);
        nm_connection_add_setting(connection, ip6);

        Call call;
        // Stored on disk, so the service survives a restart. The call's extra result is declined
        // with TRUE, which is why the finish function gets a null pointer for it.
        nm_client_add_connection2(client_, nm_connection_to_dbus(connection, NM_CONNECTION_SERIALIZE_ALL),
                                  NM_SETTINGS_ADD_CONNECTION2_FLAG_TO_DISK, nullptr, TRUE, call.cancellable(),
                                  call.callback(), call.data());
        GAsyncResult* result = call.await(deadline_);
        if (!result) {
            return {nullptr, Failure{kExitFailure, "NetworkManager did not answer"}};
        }
        GError* raw = nullptr;
        NMRemoteConnection* made = nm_client_add_connection2_finish(client_, result, nullptr, &raw);
        // Takes over the error right away, so that each return below frees it.
        ErrorPtr error(raw);
        if (!made) {
            return {nullptr, failureFrom(error.get(), "cannot create the service")};
        }
        // The client object holds its own reference once the profile is announced.
        const std::string path = nm_connection_get_path(NM_CONNECTION(made));
        // The path was copied first because its string belongs to the object that may go with this
        // reference.
        g_object_unref(made);
        iterateUntil([&] { return nm_client_get_connection_by_path(client_, path.c_str()) != nullptr; }, deadline_);
        // Looked up again because the wait also ends at the deadline, and the pointer to hand out
        // is the client's own.
        NMRemoteConnection* known = nm_client_get_connection_by_path(client_, path.c_str());
        if (!known) {
            return {nullptr, Failure{kExitFailure, "the new service did not appear"}};
        }
        return {known, std::nullopt};
    }

    // Saves the edited copy in the profile and applies it to the device; `shows` tells when the
    // device carries it. When it does not within the limit, the profile is put back as it was.
    std::optional<Failure> change(NMRemoteConnection* profile, NMDevice* device,
                                  const std::function<void(NMConnection*)>& edit,
                                  const std::function<bool()>& shows, bool waitForActivationOnly = false) {
        // Both copies are taken before saving: the profile object follows what NetworkManager
        // stores, so the old values could not be read from it afterwards. The profile object
        // itself is never edited.
        GObjectPtr<NMConnection> before(nm_simple_connection_new_clone(NM_CONNECTION(profile)));
        GObjectPtr<NMConnection> after(nm_simple_connection_new_clone(NM_CONNECTION(profile)));
        edit(after.get());
        // A failed save ends the change here, with nothing applied to the device and nothing put
        // back.
        if (auto failure = save(profile, after.get())) {
            return failure;
        }
        auto applied = apply(profile, device, after.get());
        bool shown = false;
        if (!applied) {
            // For a change whose effect takes time the tool does not wait for, such as a DHCP
            // lease: being accepted counts as success.
            if (waitForActivationOnly) {
                return std::nullopt;
            }
            // NM takes what the driver refuses: once the device has settled and a grace has
            // passed without the change showing, it will not show.
            std::optional<Clock::time_point> settledAt;
            iterateUntil(
                [&] {
                    if (shows()) {
                        return true;
                    }
                    // Without a device the state counts as settled, which leaves just the grace
                    // period to wait for.
                    const NMDeviceState state = device ? nm_device_get_state(device) : NM_DEVICE_STATE_ACTIVATED;
                    // Link settings are made before the addresses: a device waiting for DHCP has them.
                    const bool settled = (state >= NM_DEVICE_STATE_IP_CONFIG && state <= NM_DEVICE_STATE_ACTIVATED) ||
                                         state == NM_DEVICE_STATE_FAILED || state == NM_DEVICE_STATE_DISCONNECTED;
                    // Leaving the settled state restarts the grace. With 2 seconds of grace, a
                    // device settled at 0 s, reconfiguring at 1 s and settled again at 3 s is
                    // given up just after 5 s, not after 2 s.
                    if (!settled) {
                        settledAt.reset();
                        return false;
                    }
                    if (!settledAt) {
                        settledAt = Clock::now();
                    }
                    return Clock::now() - *settledAt > kSettleGrace;
                },
                deadline_);
            // Asked again because the wait also returns when the grace or the deadline has run
            // out.
            shown = shows();
        }
        if (shown) {
            return std::nullopt;
        }
        // Put back what was there; the failure stands whatever the restore gives.
        deadline_ = Clock::now() + kChangeLimit;
        // The old settings are saved first and applied just when that worked, as activation uses
        // the stored profile. The new deadline is needed because the wait above may have used up
        // the first one.
        if (!save(profile, before.get())) {
            apply(profile, device, before.get());
        }
        // An error from applying says more than the general message, so it is the one reported.
        if (applied) {
            return applied;
        }
        return Failure{kExitFailure, "the device did not take the change"};
    }

private:
    // Stores the settings in NetworkManager and on disk. The device keeps running on what it had
    // until apply is called.
    std::optional<Failure> save(NMRemoteConnection* profile, NMConnection* settings) {
        Call call;
        nm_remote_connection_update2(profile, nm_connection_to_dbus(settings, NM_CONNECTION_SERIALIZE_ALL),
                                     NM_SETTINGS_UPDATE2_FLAG_TO_DISK, nullptr, call.cancellable(), call.callback(),
                                     call.data());
        GAsyncResult* result = call.await(deadline_);
        if (!result) {
            return Failure{kExitFailure, "NetworkManager did not answer"};
        }
        GError* raw = nullptr;
        GVariant* answer = nm_remote_connection_update2_finish(profile, result, &raw);
        ErrorPtr error(raw);
        if (!answer) {
            return failureFrom(error.get(), "cannot change the service");
        }
        g_variant_unref(answer);
        return std::nullopt;
    }

    // Reapplied when active on the device; else activated when the link is up; else left saved
    // (autoconnect brings it up with the link).
    std::optional<Failure> apply(NMRemoteConnection* profile, NMDevice* device, NMConnection* settings) {
        // Without a device there is nothing to apply, and the saved profile is the whole change;
        // renaming relies on this.
        if (!device) {
            return std::nullopt;
        }
        NMActiveConnection* running = nm_device_get_active_connection(device);
        if (running && nm_active_connection_get_connection(running) == profile) {
            Call call;
            // Hands the device the edited copy itself, so it does not matter whether the client's
            // profile object has caught up with the save. The zeros ask for no version check and
            // no flags.
            nm_device_reapply_async(device, settings, 0, 0, call.cancellable(), call.callback(), call.data());
            if (GAsyncResult* result = call.await(deadline_)) {
                GError* raw = nullptr;
                const bool reapplied = nm_device_reapply_finish(device, result, &raw);
                ErrorPtr error(raw);
                if (reapplied) {
                    return std::nullopt;
                }
                const Failure failure = failureFrom(error.get(), "cannot apply the change");
                // Lack of permission is final and keeps its own exit status. Other errors fall
                // through to the activation below.
                if (failure.status == kExitNotAuthorised) {
                    return failure;
                }
                // Some settings cannot be reapplied: a fresh activation takes them all.
            } else {
                return Failure{kExitFailure, "NetworkManager did not answer"};
            }
        } else if (sysfsAttribute(nm_device_get_iface(device), "carrier") != "1") {
            return std::nullopt;
        }
        Call call;
        // Activates the profile as NetworkManager has it stored, not the copy passed in, so save
        // must have succeeded before.
        nm_client_activate_connection_async(client_, NM_CONNECTION(profile), device, nullptr, call.cancellable(),
                                            call.callback(), call.data());
        GAsyncResult* result = call.await(deadline_);
        if (!result) {
            return Failure{kExitFailure, "NetworkManager did not answer"};
        }
        GError* raw = nullptr;
        NMActiveConnection* activation = nm_client_activate_connection_finish(client_, result, &raw);
        ErrorPtr error(raw);
        if (!activation) {
            return failureFrom(error.get(), "cannot activate the service");
        }
        // Just the reference is dropped; the activation goes on. Success here means the request
        // was accepted, not that the device is up, which is why change goes on to test the effect.
        g_object_unref(activation);
        return std::nullopt;
    }

    NMClient* client_;
    Clock::time_point deadline_;
};

// ------------------------------------------------------------------ the forms

struct Context {
    // Both members are borrowed from run, which outlives the form it calls.
    const ToolCall& call;
    NMClient* client; // none: NetworkManager is not running
};

// Used for a name or device that matches nothing, with its own exit status so that callers can
// tell it from a failed change.
int unknown(const Context& context, const std::string& what) {
    context.call.err << "** Error: The parameters were not valid. (" << what << ")\n";
    return kExitUnknown;
}

// Prints the message and passes the status through, so a form can return the result directly.
int failed(const Context& context, const Failure& failure) {
    context.call.err << "** Error: " << failure.message << "\n";
    return failure.status;
}

// Without NetworkManager the list is just the note line, and that still counts as success.
int listServices(const Context& context, bool withOrder) {
    context.call.out << kNoteLine << "\n";
    if (!context.client) {
        return kExitSuccess;
    }
    Services services(context.client);
    int number = 0;
    for (const auto& service : services.all()) {
        if (!withOrder) {
            context.call.out << service.name << "\n";
            continue;
        }
        // Numbers start at 1 and follow the sorted order. A service without a port still gets its
        // second line, with both values empty.
        context.call.out << "(" << ++number << ") " << service.name << "\n"
                         << "(Hardware Port: " << (service.port ? service.port->name : "")
                         << ", Device: " << (service.port ? service.port->device : "") << ")\n\n";
    }
    return kExitSuccess;
}

// Without NetworkManager there are no services, so any name is reported as unknown rather than as
// a failure.
int getInfo(const Context& context, const std::string& name) {
    if (!context.client) {
        return unknown(context, name);
    }
    Services services(context.client);
    const Service* service = services.named(name);
    if (!service) {
        return unknown(context, name);
    }
    printInfo(*service, context.call.out);
    return kExitSuccess;
}

// The named service, made a profile when it is a bare port.
std::optional<Service> changeableService(const Context& context, Changer& changer, const Service& found,
                                         int& status) {
    // Works on a copy because the snapshot is read-only; a newly made profile is entered in the
    // copy. The status is written just on failure, when none is returned.
    Service service = found;
    if (auto failure = changer.ensureProfile(service)) {
        status = failed(context, *failure);
        return std::nullopt;
    }
    return service;
}

// An address switches the service to manual addressing; none switches it to DHCP, and the prefix
// and router are then unused. The address is in host byte order.
int setAddressing(const Context& context, const std::string& name, std::optional<unsigned> address,
                  unsigned prefix, std::optional<std::string> router) {
    if (!context.client) {
        return failed(context, {kExitFailure, "NetworkManager is not running"});
    }
    Services services(context.client);
    const Service* found = services.named(name);
    if (!found) {
        return unknown(context, name);
    }
    Changer changer(context.client, kChangeLimit);
    int status = kExitSuccess;
    auto service = changeableService(context, changer, *found, status);
    if (!service) {
        return status;
    }
    const std::string addressText = address ? ipv4Text(htonl(*address)) : "";
    // Edits a copy of the whole profile, so settings not named here, such as DNS servers and
    // routes, stay as they were.
    auto edit = [&](NMConnection* connection) {
        NMSettingIPConfig* ip4 = nm_connection_get_setting_ip4_config(connection);
        if (!ip4) {
            ip4 = NM_SETTING_IP_CONFIG(nm_setting_ip4_config_new());
            nm_connection_add_setting(connection, NM_SETTING(ip4));
        }
        // The new address replaces all earlier ones, and under DHCP none may remain.
        nm_setting_ip_config_clear_addresses(ip4);
        if (address) {
            NMIPAddress* entry = nm_ip_address_new(AF_INET, addressText.c_str(), prefix, nullptr);
            nm_setting_ip_config_add_address(ip4, entry);
            nm_ip_address_unref(entry);
            g_object_set(ip4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_MANUAL,
                         NM_SETTING_IP_CONFIG_GATEWAY, router ? router->c_str() : nullptr, nullptr);
        } else {
            // The gateway goes together with the addresses, because NetworkManager rejects a
            // profile that has a gateway but no address.
            g_object_set(ip4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO,
                         NM_SETTING_IP_CONFIG_GATEWAY, nullptr, nullptr);
        }
    };
    NMDevice* device = service->device;
    auto shows = [&] {
        if (!device || !address) {
            return true;
        }
        NMIPConfig* live = nm_device_get_ip4_config(device);
        const GPtrArray* addresses = live ? nm_ip_config_get_addresses(live) : nullptr;
        for (guint i = 0; addresses && i < addresses->len; ++i) {
            auto* entry = static_cast<NMIPAddress*>(g_ptr_array_index(addresses, i));
            if (addressText == nm_ip_address_get_address(entry) && nm_ip_address_get_prefix(entry) == prefix) {
                return true;
            }
        }
        return false;
    };
    // A link that is down keeps the change saved: it applies when the link comes up.
    const bool linkUp = device && sysfsAttribute(nm_device_get_iface(device), "carrier") == "1";
    // With the link down the test that is always true takes over, so success depends on the save
    // and apply calls alone.
    if (auto failure = changer.change(service->profile, device, edit, linkUp ? std::function<bool()>(shows)
                                                                              : std::function<bool()>([] { return true; }),
                                      /*waitForActivationOnly=*/!address)) {
        return failed(context, *failure);
    }
    return kExitSuccess;
}

int setManual(const Context& context, const std::vector<std::string>& arguments) {
    if (arguments.size() < 3 || arguments.size() > 4) {
        return -1;
    }
    const auto address = NetworkSetupTool::dottedQuad(arguments[1]);
    const auto prefix = NetworkSetupTool::prefixOfMask(arguments[2]);
    std::optional<std::string> router;
    if (arguments.size() == 4) {
        if (!NetworkSetupTool::dottedQuad(arguments[3])) {
            return failed(context, {kExitFailure, arguments[3] + " is not a valid IP address"});
        }
        router = arguments[3];
    }
    if (!address) {
        return failed(context, {kExitFailure, arguments[1] + " is not a valid IP address"});
    }
    if (!prefix) {
        return failed(context, {kExitFailure, arguments[2] + " is not a valid subnet mask"});
    }
    return setAddressing(context, arguments[0], address, *prefix, router);
}

int renameService(const Context& context, const std::string& oldName, const std::string& newName) {
    if (!context.client) {
        return failed(context, {kExitFailure, "NetworkManager is not running"});
    }
    Services services(context.client);
    const Service* found = services.named(oldName);
    if (!found) {
        return unknown(context, oldName);
    }
    if (newName.empty() || newName.find_first_of("\r\n") != std::string::npos) {
        return failed(context, {kExitFailure, "not a valid service name"});
    }
    // Giving a service the name it already has is allowed; any other name in the list is refused,
    // bare ports included, since services are found by name.
    if (services.named(newName) && newName != oldName) {
        return failed(context, {kExitFailure, newName + " is already the name of a service"});
    }
    Changer changer(context.client, kChangeLimit);
    // A bare port has no stored name to change. A profile made under the new name and bound to the
    // port takes its place in the list.
    if (!found->profile) {
        if (!found->port || found->port->wireless) {
            return failed(context, {kExitFailure, "a Wi-Fi service needs a network to join first"});
        }
        auto made = changer.addProfile(newName, found->port->device);
        return made ? kExitSuccess : failed(context, made.error());
    }
    auto edit = [&](NMConnection* connection) {
        g_object_set(nm_connection_get_setting_connection(connection), NM_SETTING_CONNECTION_ID, newName.c_str(),
                     nullptr);
    };
    // The name is the profile's alone; the device does not change.
    if (auto failure = changer.change(found->profile, nullptr, edit, [] { return true; })) {
        return failed(context, *failure);
    }
    return kExitSuccess;
}

// The port is looked up by its hardware port name, not its interface. It may already have other
// services; just the new name has to be free, and the names of bare ports count as taken.
int createService(const Context& context, const std::string& name, const std::string& portName) {
    if (!context.client) {
        return failed(context, {kExitFailure, "NetworkManager is not running"});
    }
    Services services(context.client);
    const auto port = services.portNamed(portName);
    if (!port) {
        return unknown(context, portName);
    }
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos || services.named(name)) {
        return failed(context, {kExitFailure, name + " cannot be the name of a new service"});
    }
    if (port->wireless) {
        return failed(context, {kExitFailure, "a Wi-Fi service needs a network to join first"});
    }
    Changer changer(context.client, kChangeLimit);
    auto made = changer.addProfile(name, port->device);
    return made ? kExitSuccess : failed(context, made.error());
}

int setMtu(const Context& context, const std::string& device, const std::string& value) {
    if (!context.client) {
        return failed(context, {kExitFailure, "NetworkManager is not running"});
    }
    // The number is checked before the device is looked up, so a bad value is reported even for an
    // unknown device.
    const auto mtu = NetworkSetupTool::positive(value);
    if (!mtu) {
        return failed(context, {kExitFailure, value + " is not a valid MTU"});
    }
    Services services(context.client);
    const Service* found = services.forDevice(device);
    if (!found) {
        return unknown(context, device);
    }
    Changer changer(context.client, kChangeLimit);
    int status = kExitSuccess;
    auto service = changeableService(context, changer, *found, status);
    if (!service) {
        return status;
    }
    auto edit = [&](NMConnection* connection) {
        // The MTU is kept in a different setting for each type of link. A Wi-Fi service that gets
        // this far has a profile, because ensureProfile refuses one without.
        if (service->port && service->port->wireless) {
            g_object_set(nm_connection_get_setting_wireless(connection), NM_SETTING_WIRELESS_MTU, *mtu, nullptr);
            return;
        }
        NMSettingWired* wired = nm_connection_get_setting_wired(connection);
        if (!wired) {
            wired = NM_SETTING_WIRED(nm_setting_wired_new());
            nm_connection_add_setting(connection, NM_SETTING(wired));
        }
        g_object_set(wired, NM_SETTING_WIRED_MTU, *mtu, nullptr);
    };
    // Asks the kernel, not NetworkManager, as the driver may turn the value down. If 9000 is asked
    // for and sysfs keeps saying 1500, the test fails and the old profile is put back.
    auto shows = [&] { return sysfsAttribute(device, "mtu") == std::to_string(*mtu); };
    const bool linkUp = sysfsAttribute(device, "carrier") == "1";
    if (auto failure = changer.change(service->profile, service->device, edit,
                                      linkUp ? std::function<bool()>(shows) : std::function<bool()>([] { return true; }))) {
        return failed(context, *failure);
    }
    return kExitSuccess;
}

int getMedia(const Context& context, const std::string& device) {
    if (!NetworkPorts::forDevice(device)) {
        return unknown(context, device);
    }
    const Service* service = nullptr;
    // Declared outside the block because the service pointer used below points into it. Without
    // NetworkManager the service stays null, which prints as "autoselect", while the active media
    // can still be read.
    std::optional<Services> services;
    if (context.client) {
        services.emplace(context.client);
        service = services->forDevice(device);
    }
    const auto active = EthernetMedia::active(device);
    context.call.out << "Current: " << requestedMedia(service) << "\n"
                     << "Active: " << (active ? EthernetMedia::text(*active) : "none") << "\n";
    return kExitSuccess;
}

int listValidMedia(const Context& context, const std::string& device) {
    if (!NetworkPorts::forDevice(device)) {
        return unknown(context, device);
    }
    context.call.out << "autoselect\n";
    auto modes = EthernetMedia::supported(device);
    // A link that reports no modes offers what it runs at now, if that is known, besides
    // autoselect.
    if (modes.empty()) {
        if (const auto active = EthernetMedia::active(device)) {
            modes.push_back(*active);
        }
    }
    for (const auto& mode : modes) {
        context.call.out << EthernetMedia::text(mode) << "\n";
    }
    return kExitSuccess;
}

// Checks the words, then the device, then what the link can do, and needs NetworkManager just for
// a link that has modes to choose from.
int setMedia(const Context& context, const std::string& device, const std::vector<std::string>& words) {
    const auto setting = NetworkSetupTool::mediaSetting(words);
    if (!setting) {
        return failed(context, {kExitFailure, "not a valid media setting"});
    }
    const bool autoselect = setting->autoselect;
    // None exactly when autoselect is asked for, so the code below may read it once autoselect is
    // ruled out.
    const auto media = autoselect ? std::nullopt : std::optional<Media>(setting->media);
    if (!NetworkPorts::forDevice(device)) {
        return unknown(context, device);
    }
    const auto active = EthernetMedia::active(device);
    // A link without link modes runs at what it runs at: that and autoselect are all it can do.
    if (EthernetMedia::supported(device).empty()) {
        // Compares speed, duplex and fibre together. A virtual link running at 10000 full duplex
        // accepts that same media as already done and refuses, say, 1000.
        if (autoselect || (active && media && *media == *active)) {
            return kExitSuccess;
        }
        return failed(context, {kExitFailure, "the device cannot change its media"});
    }
    if (!context.client) {
        return failed(context, {kExitFailure, "NetworkManager is not running"});
    }
    Services services(context.client);
    const Service* found = services.forDevice(device);
    if (!found) {
        return unknown(context, device);
    }
    Changer changer(context.client, kMediaLimit);
    int status = kExitSuccess;
    auto service = changeableService(context, changer, *found, status);
    if (!service) {
        return status;
    }
    auto edit = [&](NMConnection* connection) {
        NMSettingWired* wired = nm_connection_get_setting_wired(connection);
        if (!wired) {
            wired = NM_SETTING_WIRED(nm_setting_wired_new());
            nm_connection_add_setting(connection, NM_SETTING(wired));
        }
        // Speed and duplex are written in both cases: cleared for autoselect, so that an earlier
        // fixed choice does not stay behind, and set as a pair when negotiation is off.
        if (autoselect) {
            g_object_set(wired, NM_SETTING_WIRED_AUTO_NEGOTIATE, TRUE, NM_SETTING_WIRED_SPEED, 0,
                         NM_SETTING_WIRED_DUPLEX, nullptr, nullptr);
        } else {
            g_object_set(wired, NM_SETTING_WIRED_AUTO_NEGOTIATE, FALSE, NM_SETTING_WIRED_SPEED,
                         static_cast<guint>(media->speed), NM_SETTING_WIRED_DUPLEX,
                         media->fullDuplex ? "full" : "half", nullptr);
        }
    };
    // The kind of cable is not compared, because the profile carries just speed and duplex.
    // Autoselect passes at once, as any outcome of negotiation is right.
    auto shows = [&] {
        if (autoselect) {
            return true;
        }
        const auto now = EthernetMedia::active(device);
        return now && now->speed == media->speed && now->fullDuplex == media->fullDuplex;
    };
    const bool linkUp = sysfsAttribute(device, "carrier") == "1";
    if (auto failure = changer.change(service->profile, service->device, edit,
                                      linkUp ? std::function<bool()>(shows) : std::function<bool()>([] { return true; }))) {
        return failed(context, *failure);
    }
    return kExitSuccess;
}

int usage(const ToolCall& call) {
    call.err << "Usage: networksetup -listallnetworkservices | -listnetworkserviceorder | -getinfo <service> |\n"
                "  -setmanual <service> <ip> <subnet> [router] | -setdhcp <service> |\n"
                "  -renamenetworkservice <old> <new> | -createnetworkservice <name> <hardware port> |\n"
                "  -setmtu <device> <mtu> | -getmedia <device> | -listvalidmedia <device> |\n"
                "  -setMedia <device> autoselect | <media> [options]\n";
    return kExitUsage;
}

} // namespace

bool NetworkSetupTool::isForm(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return false;
    }
    struct Form {
        std::string_view verb;
        std::size_t least, most;
    };
    static constexpr Form kForms[] = {
        {"-listallnetworkservices", 0, 0}, {"-listnetworkserviceorder", 0, 0}, {"-getinfo", 1, 1},
        {"-setmanual", 3, 4},              {"-setdhcp", 1, 1},                  {"-renamenetworkservice", 2, 2},
        {"-createnetworkservice", 2, 2},   {"-setmtu", 2, 2},                   {"-getmedia", 1, 1},
        {"-listvalidmedia", 1, 1},         {"-setMedia", 2, 16},
    };
    const auto form = std::find_if(std::begin(kForms), std::end(kForms),
                                   [&](const Form& f) { return f.verb == arguments.front(); });
    const std::size_t rest = arguments.size() - 1;
    return form != std::end(kForms) && rest >= form->least && rest <= form->most;
}

std::optional<std::uint32_t> NetworkSetupTool::dottedQuad(const std::string& text) {
    // inet_pton takes only four decimal parts, which is what the tool accepts.
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

std::optional<unsigned> NetworkSetupTool::prefixOfMask(const std::string& text) {
    const auto mask = dottedQuad(text);
    if (!mask) {
        return std::nullopt;
    }
    const std::uint32_t inverted = ~*mask;
    if ((inverted & (inverted + 1)) != 0) {
        return std::nullopt; // not contiguous
    }
    unsigned prefix = 0;
    for (std::uint32_t bits = *mask; bits & 0x80000000U; bits <<= 1) {
        ++prefix;
    }
    return prefix;
}

// None for text that is not a number of this type, and for zero.
std::optional<unsigned> NetworkSetupTool::positive(const std::string& text) {
    const auto value = Text::number<unsigned>(text);
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return value;
}

// "autoselect" counts just when it stands alone; other words go to the media parser. The media of
// an autoselect result is a default value and must not be used.
std::optional<NetworkSetupTool::MediaSetting> NetworkSetupTool::mediaSetting(const std::vector<std::string>& words) {
    if (words.size() == 1 && Text::equalsIgnoringCase(words.front(), "autoselect")) {
        return MediaSetting{true, {}};
    }
    if (const auto media = EthernetMedia::parse(words)) {
        return MediaSetting{false, *media};
    }
    return std::nullopt;
}

int NetworkSetupTool::run(const ToolCall& call) {
    if (call.arguments.empty()) {
        return usage(call);
    }
    if (!isForm(call.arguments)) {
        return usage(call);
    }
    const std::string verb = call.arguments.front();
    // Arguments are taken by position: a service name that starts with "-" is still a name.
    const std::vector<std::string> rest(call.arguments.begin() + 1, call.arguments.end());

    const bool mediaRead = verb == "-getmedia" || verb == "-listvalidmedia";
    GError* raw = nullptr;
    GObjectPtr<NMClient> client(nm_client_new(nullptr, &raw));
    ErrorPtr error(raw);
    // A client object can be created while the daemon is not running, so both cases are folded
    // into a null client here. The forms then decide themselves what that means for them.
    if (client && !nm_client_get_nm_running(client.get())) {
        client.reset();
    }
    (void)mediaRead;
    const Context context{call, client.get()};

    if (verb == "-listallnetworkservices" || verb == "-listnetworkserviceorder") {
        return listServices(context, verb == "-listnetworkserviceorder");
    }
    if (verb == "-getinfo") {
        return getInfo(context, rest[0]);
    }
    if (verb == "-setmanual") {
        const int status = setManual(context, rest);
        return status < 0 ? usage(call) : status;
    }
    if (verb == "-setdhcp") {
        return setAddressing(context, rest[0], std::nullopt, 0, std::nullopt);
    }
    if (verb == "-renamenetworkservice") {
        return renameService(context, rest[0], rest[1]);
    }
    if (verb == "-createnetworkservice") {
        return createService(context, rest[0], rest[1]);
    }
    if (verb == "-setmtu") {
        return setMtu(context, rest[0], rest[1]);
    }
    if (verb == "-getmedia") {
        return getMedia(context, rest[0]);
    }
    if (verb == "-listvalidmedia") {
        return listValidMedia(context, rest[0]);
    }
    // isForm let just the listed verbs through, so what remains is "-setMedia". A verb added to
    // its table needs a branch above this line, or it would be handled as a media change.
    return setMedia(context, rest[0], std::vector<std::string>(rest.begin() + 1, rest.end()));
}

} // namespace platform::tools
