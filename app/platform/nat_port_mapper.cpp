/*
 * Keeps a TCP port mapped on the router from a background thread that open starts and close joins.
 * In each round, attempt runs a UPnP multicast search as an async task while NAT-PMP is asked
 * directly, both against one deadline. NAT-PMP's answer wins; otherwise the gateway the search
 * found gets a UPnP mapping. run stores each result under the mutex, calls the change handler only
 * when the result differs, and sleeps on the condition variable until the renewal or retry time or
 * until close. On the way out, the method that last mapped removes its mapping.
 */
#include "app/platform/nat_port_mapper.h"

#include <arpa/inet.h>
#define ENABLE_STRNATPMPERR
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <natpmp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace osb::platform {

namespace {

using clock = std::chrono::steady_clock;

// Our own code for a gateway setting that is not an IPv4 address.
constexpr int bad_gateway_setting = NATPMP_ERR_INVALIDARGS;

// Closes the libnatpmp handle on every return path, but only after initnatpmp has succeeded and
// open was set.
struct natpmp_session {
    natpmp_t handle{};
    bool open = false;
    ~natpmp_session() {
        if (open) closenatpmp(&handle);
    }
};

// Waits for the answer to the pending request, letting libnatpmp resend on its schedule, until
// the deadline or the stop flag. NATPMP_ERR_NOGATEWAYSUPPORT when the router stayed silent.
template <class Stopping>
int await_answer(natpmp_t* p, natpmpresp_t* answer, clock::time_point deadline,
                 Stopping stopping) {
    for (;;) {
        // A stop request is reported as silence, so callers treat it like an unanswered router.
        if (stopping()) return NATPMP_ERR_NOGATEWAYSUPPORT;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return NATPMP_ERR_NOGATEWAYSUPPORT;
        timeval retry{};
        getnatpmprequesttimeout(p, &retry);
        // libnatpmp's time until its next resend, in milliseconds. A resend time already passed
        // gives a negative value, which is clamped to zero.
        long wait_ms = retry.tv_sec * 1000 + retry.tv_usec / 1000;
        if (wait_ms < 0) wait_ms = 0;
        // Capped at 100 ms so the stop flag is checked at least ten times a second, and capped at
        // the time left so the deadline is not overrun. Example: a resend due in 250 ms with 40 ms
        // left gives a 40 ms wait.
        wait_ms = std::min<long>({wait_ms, 100, static_cast<long>(left.count())});
        pollfd watch{p->s, POLLIN, 0};
        ::poll(&watch, 1, static_cast<int>(wait_ms));
        int result = readnatpmpresponseorretry(p, answer);
        if (result != NATPMP_TRYAGAIN) return result;
    }
}

// Sends a request and waits for its answer. An answer of another kind (a late copy of the
// answer to an earlier request, which the library takes for this one's) is passed over and the
// request sent again, until the deadline.
template <class Send, class Stopping>
int exchange(natpmp_t* p, Send send, int answer_type, natpmpresp_t* answer,
             clock::time_point deadline, Stopping stopping) {
    for (;;) {
        int code = send();
        if (code < 0) return code;
        code = await_answer(p, answer, deadline, stopping);
        // A mismatched answer type sends the same request again; the deadline inside await_answer
        // bounds this loop.
        if (code < 0 || answer->type == answer_type) return code;
    }
}

// Returns the IPv4 address the socket is bound to locally, or "" when it cannot be read;
// try_natpmp compares it with the public address.
std::string local_address_of(int socket) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return {};
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) ? text : "";
}

}  // namespace

// Stops and joins the thread, so run's final removal of the mapping completes before the object
// goes.
nat_port_mapper::~nat_port_mapper() {
    close();
}

bool nat_port_mapper::open(std::uint16_t private_port, std::uint16_t public_port,
                           change_handler changed) {
    std::lock_guard lock(mutex_);
    // A mapper opens only once: a running thread or an earlier close both refuse, since stop_
    // stays set after close.
    if (thread_.joinable() || stop_) {
        open_error_ = NATPMP_ERR_INVALIDARGS;
        return false;
    }
    in_addr ignored{};
    // Checking the gateway here means the thread never starts with an address that inet_pton would
    // reject later in try_natpmp.
    if (!options_.gateway.empty() &&
        ::inet_pton(AF_INET, options_.gateway.c_str(), &ignored) != 1) {
        open_error_ = bad_gateway_setting;
        return false;
    }
    private_port_ = private_port;
    public_port_ = public_port;
    changed_ = std::move(changed);
    // The ports and handler are set before the thread starts, so run reads them without the lock.
    thread_ = std::thread([this] { run(); });
    return true;
}

int nat_port_mapper::error() const {
    std::lock_guard lock(mutex_);
    return open_error_;
}

mapping_report nat_port_mapper::report() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void nat_port_mapper::close() {
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the lock before the notify, so a pause that has just checked its
        // predicate cannot miss the wake.
        stop_ = true;
    }
    wake_.notify_all();
    // Joining waits for the thread's current attempt to return and for its mapping removal.
    if (thread_.joinable()) thread_.join();
}

bool nat_port_mapper::stopping() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

bool nat_port_mapper::pause(clock::duration length) {
    std::unique_lock lock(mutex_);
    // Returns early only on close; a spurious wake is absorbed by the predicate.
    wake_.wait_for(lock, length, [this] { return stop_; });
    return !stop_;
}

void nat_port_mapper::run() {
    for (;;) {
        mapping_report result = attempt();
        // A result from an attempt cut short by close is neither stored nor reported.
        if (stopping()) break;
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            // The first result is always reported, even when it equals the default-constructed
            // last_.
            changed = !reported_ || !(result == last_);
            reported_ = true;
            last_ = result;
        }
        // The handler runs outside the lock, on the mapper's thread.
        if (changed && changed_) changed_(result);
        // Renewed at half the lifetime the router granted (at least a second apart).
        auto granted = std::chrono::seconds(granted_lifetime_ > 0 ? granted_lifetime_ : 2);
        auto next = result.error == 0
                        ? clock::duration(std::max<std::chrono::seconds>(granted / 2,
                                                                         std::chrono::seconds(1)))
                        : clock::duration(options_.retry_after);
        if (!pause(next)) break;
    }
    // Dropping the future waits for a UPnP search that is still running, because a std::async
    // future blocks in its destructor; this happens before the removal.
    pending_search_ = {};
    remove_mapping();
}

mapping_report nat_port_mapper::attempt() {
    // Assigning destroys the old std::async future, which waits for the earlier search to finish.
    pending_search_ = {};  // the previous search has ended by now (its own budget)
    auto lifetime = static_cast<std::uint32_t>(options_.lifetime.count());
    std::string gateway;
    if (mapped_ == method::natpmp) {
        // A renewal asks the protocol that mapped; both again only when it fails.
        mapping_report renewed = try_natpmp(lifetime, clock::now() + options_.budget, &gateway);
        // A stop during a renewal returns at once, without falling back to a full search.
        if (renewed.error == 0 || stopping()) return renewed;
        mapped_ = method::none;
    }
    // One deadline serves both protocols, so a silent network costs the budget only once.
    auto deadline = clock::now() + options_.budget;
    std::future<upnp_search> search =
        std::async(std::launch::async, [this] { return search_upnp(); });
    mapping_report natpmp = try_natpmp(lifetime, deadline, &gateway);
    if (natpmp.error == 0) {
        mapped_ = method::natpmp;
        // Kept rather than dropped, because destroying the future now would block until the
        // search's budget runs out.
        pending_search_ = std::move(search);  // not waited for: the answer is reported now
        return natpmp;
    }
    // Blocks until the search returns; the search gathers answers for the whole budget.
    upnp_search found = search.get();
    // Closing: the NAT-PMP result is returned, but run discards it.
    if (stopping()) return natpmp;
    mapping_report upnp = try_upnp(found);
    if (upnp.error == 0) {
        mapped_ = method::upnp;
        return upnp;
    }
    // Neither: the error names both causes.
    mapping_report failed;
    // The NAT-PMP code stands for the whole failure.
    failed.error = natpmp.error;
    bool natpmp_silent = natpmp.error == NATPMP_ERR_NOGATEWAYSUPPORT;
    bool upnp_silent = !found.devices;
    std::string asked = gateway.empty() ? std::string() : " (asked at " + gateway + ")";
    // The message speaks of time only when both protocols stayed silent. Example: a budget of 2500
    // ms prints as 2.5 seconds.
    if (natpmp_silent && upnp_silent) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f",
                      static_cast<double>(options_.budget.count()) / 1000.0);
        failed.error_text = "the router answered neither NAT-PMP" + asked + " nor UPnP within " +
                            seconds + " seconds";
    } else {
        failed.error_text =
            "NAT-PMP" + asked + ": " + natpmp.error_text + "; UPnP: " + upnp.error_text;
    }
    return failed;
}

mapping_report nat_port_mapper::try_natpmp(std::uint32_t lifetime_seconds,
                                           clock::time_point deadline, std::string* gateway_asked) {
    mapping_report result;
    // Fills in the error code and its words. Silence is told as "no answer" rather than the
    // library's text, and codes without words as "error N".
    auto fail = [&result](int code) {
        result.error = code;
        const char* words = strnatpmperr(code);
        result.error_text = code == NATPMP_ERR_NOGATEWAYSUPPORT ? "no answer"
                            : words                             ? words
                                                                : "error " + std::to_string(code);
        return result;
    };
    natpmp_session session;
    in_addr gateway{};
    bool forced = !options_.gateway.empty();
    // open has already validated a forced address, so inet_pton succeeds here. When nothing is
    // forced, libnatpmp finds the default route's gateway itself.
    if (forced) ::inet_pton(AF_INET, options_.gateway.c_str(), &gateway);
    int code = initnatpmp(&session.handle, forced ? 1 : 0, gateway.s_addr);
    if (code < 0) return fail(code);
    session.open = true;
    char text[INET_ADDRSTRLEN] = {};
    in_addr asked{};
    // The gateway actually asked, whether forced or found, is handed back for attempt's error
    // text.
    asked.s_addr = session.handle.gateway;
    if (::inet_ntop(AF_INET, &asked, text, sizeof text)) *gateway_asked = text;
    auto stop = [this] { return stopping(); };
    natpmpresp_t answer{};
    // The public-address request comes first, and its answer fills public_address before the port
    // mapping is requested.
    code = exchange(
        &session.handle, [&] { return sendpublicaddressrequest(&session.handle); },
        NATPMP_RESPTYPE_PUBLICADDRESS, &answer, deadline, stop);
    if (code < 0) return fail(code);
    // A failed conversion leaves public_address empty.
    if (::inet_ntop(AF_INET, &answer.pnu.publicaddress.addr, text, sizeof text))
        result.public_address = text;

    code = exchange(
        &session.handle,
        [&] {
            return sendnewportmappingrequest(&session.handle, NATPMP_PROTOCOL_TCP, private_port_,
                                             public_port_, lifetime_seconds);
        },
        NATPMP_RESPTYPE_TCPPORTMAPPING, &answer, deadline, stop);
    if (code < 0) return fail(code);
    // The router may grant a public port other than the one requested; the granted one is
    // reported.
    result.public_port = answer.pnu.newportmapping.mappedpublicport;
    // Read by run to time the next renewal.
    granted_lifetime_ = answer.pnu.newportmapping.lifetime;
    // Translated when this host's local socket address differs from the router's public address.
    // An empty local address also counts as translated.
    result.translated = local_address_of(session.handle.s) != result.public_address;
    return result;
}

nat_port_mapper::upnp_search nat_port_mapper::search_upnp() const {
    // One search for every kind of gateway at once, answers gathered for the whole budget
    // (asked type by type, a silent network would cost the budget four times).
    static const char* const gateway_types[] = {
        "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
        "urn:schemas-upnp-org:service:WANIPConnection:1",
        "urn:schemas-upnp-org:service:WANPPPConnection:1", nullptr};
    upnp_search found;
    // Arguments: the type list, the budget in milliseconds as the search delay, the named
    // interface or the default, any local port, IPv4 only, a multicast TTL of 2, the error
    // out-parameter, and all types searched at once.
    UPNPDev* devices = upnpDiscoverDevices(
        gateway_types, static_cast<int>(options_.budget.count()),
        options_.upnp_interface.empty() ? nullptr : options_.upnp_interface.c_str(), nullptr,
        UPNP_LOCAL_PORT_ANY, 0, 2, &found.code, 1);
    // The shared_ptr frees the list with freeUPNPDevlist when the last copy goes. A null list
    // leaves devices empty and code holding the search's error.
    if (devices) found.devices.reset(devices, freeUPNPDevlist);
    return found;
}

mapping_report nat_port_mapper::try_upnp(upnp_search& found) {
    mapping_report result;
    if (!found.devices) {
        // A failed search with no error code still gets a nonzero error, -1.
        result.error = found.code != 0 ? found.code : -1;
        result.error_text = "no answer";
        return result;
    }
    UPNPUrls urls{};
    IGDdatas data{};
    char lan[64] = {};
    // UPNP_GetValidIGD returns 1 for a connected gateway, 0 when none was found, and other values
    // for devices that cannot be used. lan receives this host's LAN address.
    int valid = UPNP_GetValidIGD(found.devices.get(), &urls, &data, lan, sizeof lan);
    // The URLs are freed whenever valid is nonzero, including for a device that is rejected just
    // below.
    std::unique_ptr<UPNPUrls, void (*)(UPNPUrls*)> urls_guard(valid ? &urls : nullptr,
                                                              FreeUPNPUrls);
    if (valid != 1) {
        result.error = UPNPCOMMAND_UNKNOWN_ERROR;
        result.error_text = valid == 0 ? "no Internet gateway device answered"
                                       : "the gateway device is not connected";
        return result;
    }
    char external[40] = {};
    // If this call fails, public_address stays empty.
    if (UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, external) ==
        UPNPCOMMAND_SUCCESS) {
        result.public_address = external;
    }
    std::string public_port = std::to_string(public_port_);
    std::string private_port = std::to_string(private_port_);
    std::string lease = std::to_string(options_.lifetime.count());
    int code = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, public_port.c_str(),
                                   private_port.c_str(), lan, "Kestrelview Server", "TCP", nullptr,
                                   lease.c_str());
    if (code != UPNPCOMMAND_SUCCESS) {
        // Some routers take permanent leases only.
        code = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, public_port.c_str(),
                                   private_port.c_str(), lan, "Kestrelview Server", "TCP",
                                   nullptr, "0");
    }
    // Both the timed lease and the permanent-lease retry have failed at this point.
    if (code != UPNPCOMMAND_SUCCESS) {
        result.error = code;
        const char* words = strupnperror(code);
        result.error_text = std::string("the router refused the mapping (") +
                            (words ? words : std::to_string(code).c_str()) + ")";
        return result;
    }
    // Renewal timing uses the requested lease, even when only the permanent-lease retry succeeded.
    granted_lifetime_ = static_cast<std::uint32_t>(options_.lifetime.count());
    // The control URL and service type are copied because urls is freed on return, and
    // remove_mapping needs them later.
    upnp_control_url_ = urls.controlURL;
    upnp_service_type_ = data.first.servicetype;
    result.public_port = public_port_;
    // Translated when this host's LAN address differs from the router's external address.
    result.translated = std::string(lan) != result.public_address;
    return result;
}

void nat_port_mapper::remove_mapping() {
    // Runs on the mapper's thread as it exits; failures are ignored.
    if (mapped_ == method::upnp) {
        std::string public_port = std::to_string(public_port_);
        UPNP_DeletePortMapping(upnp_control_url_.c_str(), upnp_service_type_.c_str(),
                               public_port.c_str(), "TCP", nullptr);
    } else if (mapped_ == method::natpmp) {
        // A request with lifetime 0 removes the mapping; a short wait for the answer.
        natpmp_session session;
        in_addr gateway{};
        bool forced = !options_.gateway.empty();
        if (forced) ::inet_pton(AF_INET, options_.gateway.c_str(), &gateway);
        if (initnatpmp(&session.handle, forced ? 1 : 0, gateway.s_addr) < 0) return;
        session.open = true;
        natpmpresp_t answer{};
        // Public port 0 with lifetime 0 asks the router to drop the mapping of this private port.
        if (sendnewportmappingrequest(&session.handle, NATPMP_PROTOCOL_TCP, private_port_, 0, 0) <
            0)
            return;
        // Waits at most a second, with no stop check, since stop_ is already set when this runs.
        await_answer(&session.handle, &answer, clock::now() + std::chrono::seconds(1),
                     [] { return false; });
    }
    // Reset even when the removal failed, so nothing is removed twice.
    mapped_ = method::none;
}

}  // namespace osb::platform
