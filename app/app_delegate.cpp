/*
 * Drives the application's life on the main loop. After an optional launch pause it loads the
 * settings and the login and asks for a port mapping when that is allowed. It then restarts the
 * HTTP server on each mapping report, or starts it at once when there is no mapping. Each start
 * first tears down the previous server and worker through finishedServed. It then registers the
 * servlets, publishes the service, arms the hourly refresh and starts the background address and
 * update checks. Work leaving the main loop holds a weak_ptr to self_, so results posted back
 * after destruction are dropped.
 */
#include "app/app_delegate.h"

#include "app/listen_failure.h"
#include "app/server_login.h"
#include "app/update_check.h"
#include "foundation/log.h"
#include "foundation/md5.h"
#include "server/servlets/greeting_servlets.h"
#include "server/servlets/metadata_servlet.h"
#include "server/servlets/served_routes.h"

namespace {

using namespace std::chrono_literals;

// Period of the repeating timer that calls updateIP; each server start arms it anew.
constexpr auto refreshInterval = 3600s;

// Only says whether a login is complete, so no digest text ever reaches a dialog.
std::string maskedPassword(const osb::server_login& login) {
    return login.complete() ? "******** (set)" : "(none)";
}

}  // namespace

// Members start in declaration order. timers_ comes before self_, self_ before accessReports_
// (whose callback holds a weak_ptr to it), and timers_ before menu_, which is built from *timers_.
AppDelegate::AppDelegate(osb::run_loop& mainLoop, Services services)
    : mainLoop_(mainLoop),
      services_(std::move(services)),
      timers_(services_.timers ? services_.timers
                               : std::make_shared<osb::loop_timers>(mainLoop)),
      self_(std::make_shared<AppDelegate*>(this)),
      accessReports_(mainLoop,
                     [self = std::weak_ptr<AppDelegate*>(self_)](const AccessTally& tally) {
                         // If the delegate is gone when the tally arrives, the lock fails and the
                         // report is dropped.
                         if (auto alive = self.lock()) (*alive)->didLogAccesses(tally);
                     }),
      menu_(*timers_) {
    // Only the interface list is needed here, so this row is filled before the launch pause.
    menu_.set_title(osb::status_menu::private_address_row,
                    "Private IP Address: " + getLocalIPAddress());
    if (services_.loginItems) {
        // Row 20 follows the login items from now on, whoever changes them.
        std::weak_ptr<AppDelegate*> self = self_;
        osb::run_loop* loop = &mainLoop_;
        // The observer only posts to the main loop, so the menu is touched there alone. The
        // destructor replaces it with an empty observer.
        services_.loginItems->observe([loop, self] {
            // A quit main loop drops the change: the delegate is going away.
            (void)loop->post([self] {
                if (auto alive = self.lock()) (*alive)->observeValueForKeyPath();
            });
        });
        // Reads the current state once so the mark is right before any change arrives.
        observeValueForKeyPath();
    }
}

AppDelegate::~AppDelegate() {
    // Resetting self_ first makes every pending posted result and mapping report fail its lock, so
    // none reaches this object while it is torn down.
    self_.reset();
    if (services_.loginItems) services_.loginItems->observe({});
    // Cancelling ends network waits, so the background queues reset below can finish their work.
    if (services_.fetcher) services_.fetcher->cancel();
    if (launchTimer_) timers_->cancel(launchTimer_);
    // The mapping is closed before the server stops, so no report arrives to restart it.
    if (mapper_) mapper_->close();
    finishedServed();
    // Background checks still running finish; their results find no delegate.
    refreshQueue_.reset();
    updateQueue_.reset();
}

void AppDelegate::applicationWillFinishLaunching() {
    osb::log(osb::log_level::info, "app", "Kestrelview Server is now starting. Please wait.");
    // A pause of zero or less continues the launch within this call, with no timer.
    if (services_.launchPause <= 0ms) {
        continueLaunching();
        return;
    }
    // The one-shot timer clears launchTimer_ before continuing, so the quit sequence and
    // destructor do not cancel a timer that has already fired.
    launchTimer_ = timers_->schedule(services_.launchPause, false, [this] {
        launchTimer_ = 0;
        continueLaunching();
    });
}

void AppDelegate::continueLaunching() {
    // A second call does nothing, so the stored settings are read and the server started once per
    // delegate.
    if (launched_) return;
    launched_ = true;
    stored_ = osb::read_settings(services_.settingsPath);
    if (services_.fetcher) {
        // With no fetcher there is no finder, and getExternalIPAddress relies on the router's
        // address alone.
        addressFinder_ = std::make_unique<osb::public_address_finder>(
            *services_.fetcher, stored_.address_check_host);
    }
    if (services_.credentials) {
        settings_->set_login(
            osb::load_server_login(services_.settingsPath, stored_, *services_.credentials));
    } else {
        // With no credential store, the digest comes from a password left in the settings (MD5),
        // or is empty, which leaves the login incomplete.
        settings_->set_login({stored_.user_name, "",
                              stored_.stray_password ? osb::md5_hex(*stored_.stray_password) : ""});
    }
    if (loginNeeded()) {
        osb::log(osb::log_level::info, "app",
                 "No server login is set: every client is refused until one is "
                 "(kestrelview-server ctl set-login)");
    }
    // When a mapping opens, the start waits for its report, so this notice is what the menu shows
    // meanwhile.
    updateServerNotice();
    startServer(stored_.public_port, stored_.private_port);
}

bool AppDelegate::loginNeeded() const {
    return !settings_->login().complete();
}

void AppDelegate::startServer(int publicPort, int privatePort) {
    publicPort_ = publicPort;
    privatePort_ = privatePort;
    // Only a mapper that opened defers the start to portMappingChanged. If mapping is off, no
    // login is set, or opening fails, the server starts at once on the stored ports.
    if (!stored_.port_mapping) {
        osb::log(osb::log_level::info, "app", "Port mapping is switched off in the settings");
    } else if (loginNeeded()) {
        osb::log(osb::log_level::info, "app", "No port mapping is asked for until a login is set");
    } else {
        openMapping();
        if (mapper_) return;
    }
    startServerOfficial();
}

void AppDelegate::openMapping() {
    // Does nothing when a mapper exists or no factory is set; a factory that returns null also
    // means no mapping.
    if (mapper_ || !services_.makeMapper) return;
    std::unique_ptr<osb::port_mapper> mapper = services_.makeMapper(stored_);
    if (!mapper) return;
    std::weak_ptr<AppDelegate*> self = self_;
    osb::run_loop* loop = &mainLoop_;
    // The report is posted to the main loop instead of being handled in the callback. It is
    // applied only if self_ still locks.
    bool opened = mapper->open(static_cast<std::uint16_t>(privatePort_),
                               static_cast<std::uint16_t>(publicPort_),
                               [loop, self](const osb::mapping_report& report) {
                                   // A loop that has quit drops the report: the delegate is going
                                   // away.
                                   (void)loop->post([self, report] {
                                       if (auto alive = self.lock())
                                           (*alive)->portMappingChanged(report);
                                   });
                               });
    // On failure mapper_ stays null, so startServer starts the server itself and a later saveLogin
    // may try again.
    if (!opened) {
        osb::log(
            osb::log_level::warning, "app",
            "The port mapping would not start (error " + std::to_string(mapper->error()) + ")");
        return;
    }
    osb::log(osb::log_level::info, "app", "Opening port mapping...");
    mapper_ = std::move(mapper);
}

void AppDelegate::portMappingChanged(const osb::mapping_report& report) {
    // Any report, error or not, restarts the server. An error keeps the stored public port; a
    // success takes the port the mapping obtained.
    finishedServed();
    if (report.error != 0) {
        osb::log(osb::log_level::warning, "app",
                 "Port mapping error " + std::to_string(report.error) +
                     (report.error_text.empty() ? "" : ": " + report.error_text));
    } else {
        osb::log(osb::log_level::info, "app",
                 "** Public address:port is " + report.public_address + ":" +
                     std::to_string(report.public_port) +
                     (report.translated ? "" : " (no address translation!)"));
        std::string local = getLocalIPAddress();
        osb::log(osb::log_level::info, "app", "** Local address is " + local);
        if (osb::is_private_ipv4(local))
            osb::log(osb::log_level::info, "app", "** ...that's a private address");
        osb::log(osb::log_level::info, "app", "** Public address is " + report.public_address);
        publicPort_ = report.public_port;
    }
    startServerOfficial();
}

bool AppDelegate::publishNetService() {
    if (!services_.publisher) return false;
    // published_ records whether stopNetService must withdraw.
    published_ = services_.publisher->publish(privatePort_);
    return published_;
}

void AppDelegate::stopNetService() {
    if (published_ && services_.publisher) services_.publisher->withdraw();
    published_ = false;
}

void AppDelegate::finishedServed() {
    // startServerOfficial schedules this timer again, so cancelling here keeps restarts from
    // piling up repeating timers.
    if (ipTimer_) timers_->cancel(ipTimer_);
    ipTimer_ = 0;
    stopNetService();
    // The web server finishes its running requests (which may wait on the worker) first.
    httpServer_.reset();
    // The worker is quit only after httpServer_ is gone, since requests still running may post
    // work to it.
    if (requestWorker_) {
        requestWorker_->quit();
        requestWorker_.reset();  // the servlets are gone with the server: this joins it
    }
}

void AppDelegate::startServerOfficial() {
    finishedServed();
    // Each start gets a fresh worker, which the metadata servlet shares through the shared_ptr.
    requestWorker_ = std::make_shared<osb::run_loop>();
    // A new loop always starts.
    (void)requestWorker_->start();
    menu_.icon().reset();
    menu_.set_title(osb::status_menu::server_status, "Waiting");

    std::string ports = std::to_string(listenPort());
    if (!services_.listenAddress.empty()) ports = services_.listenAddress + ":" + ports;
    httpServer_ = std::make_unique<MongooseServer>(ports);
    httpServer_->setSettings(settings_);
    auto hello = std::make_shared<HelloWorldServlet>();
    auto authorize = std::make_shared<AuthorizeServlet>(settings_, services_.notifier);
    auto data = std::make_shared<MetadataServlet>(settings_, requestWorker_, services_.dataSource,
                                                  services_.notifier);
    // All three servlets report to accessReports_, which gathers reports from server threads and
    // hands them to didLogAccesses on the main loop.
    hello->setDelegate(&accessReports_, nullptr);
    authorize->setDelegate(&accessReports_, nullptr);
    data->setDelegate(&accessReports_, nullptr);
    osb::add_served_routes<std::shared_ptr<Servlet>>(
        [this](const std::shared_ptr<Servlet>& servlet, const std::string& path) {
            httpServer_->addServlet(servlet, path);
        },
        hello, authorize, data);
    bool listening = httpServer_->start();
    // Both failure fields are set before updateServerNotice, which names the port and the reason.
    listenFailed_ = !listening;
    listenFailure_ =
        listening ? std::string() : osb::listen_failure(services_.listenAddress, listenPort());
    if (listening)
        osb::log(osb::log_level::info, "app",
                 "Serving on port " + std::to_string(httpServer_->port()));
    updateServerNotice();

    if (services_.notifier) {
        services_.notifier->post_user_notification("Server Status", listening ? "Ready" : "Error",
                                                   false);
    }
    // The menu texts; the public address and the probe run off the main loop, and the menu
    // shows "checking..." until their result arrives.
    refreshAddresses();
    // published_ keeps the answer and the publisher logs a failure.
    if (listening) (void)publishNetService();
    // A repeating timer: every refreshInterval it refreshes the addresses and checks for an
    // update.
    ipTimer_ = timers_->schedule(refreshInterval, true, [this] { updateIP(); });
    // The splash leaves its starting state (the tray says what it then shows).
    splashReady_ = true;
    checkUpdateVersion();
}

std::string AppDelegate::routerAddress() const {
    // Empty without a mapper. Empty text fails is_ipv4, so callers fall back to "..." or the check
    // page.
    return mapper_ ? mapper_->report().public_address : std::string();
}

std::string AppDelegate::getExternalIPAddress() {
    if (!addressFinder_) {
        std::string router = routerAddress();
        // Same rule as public_address_finder::find, without the check-page fallback.
        return osb::is_ipv4(router) && router != "0.0.0.0" ? router
                                                           : std::string(osb::unknown_address);
    }
    return addressFinder_->find(routerAddress());
}

std::string AppDelegate::getLocalIPAddress() const {
    // Injected host addresses take precedence over the real interface list.
    return osb::choose_local_address(services_.hostAddresses ? services_.hostAddresses()
                                                             : osb::host_addresses());
}

void AppDelegate::updateMenuItems() {
    osb::logf(osb::log_level::debug, "app", "updateMenuItems:%s:%s", externalIPAddress_.c_str(),
              getPublicPort().c_str());
    menu_.update_texts(
        {externalIPAddress_, accessInternet_, getLocalIPAddress(), publicPort_, privatePort_});
}

void AppDelegate::inBackground(std::unique_ptr<osb::run_loop>& queue,
                               std::function<std::function<void()>()> work) {
    // Each queue is made and started on first use, then reused, so checks on one queue run in
    // order.
    if (!queue) {
        queue = std::make_unique<osb::run_loop>();
        // A new loop always starts.
        (void)queue->start();
    }
    std::weak_ptr<AppDelegate*> self = self_;
    osb::run_loop* loop = &mainLoop_;
    // A quit queue drops the work: the delegate is going away.
    (void)queue->post([loop, self, work = std::move(work)] {
        // work runs on the background loop and returns the closure to apply. That closure runs on
        // the main loop only while self_ locks, so it may safely use this.
        std::function<void()> apply = work();
        // A quit main loop drops the result: the delegate is going away.
        (void)loop->post([self, apply = std::move(apply)] {
            if (self.lock()) apply();
        });
    });
}

void AppDelegate::refreshAddresses() {
    // Each call bumps the generation, and a result whose captured generation no longer matches is
    // dropped. Example: two refreshes are tagged 1 and 2; if the one tagged 1 finishes last, it is
    // ignored.
    const unsigned generation = ++addressGeneration_;
    // Without a fetcher the result comes at once on the main loop and the reachability is always
    // reported as not accessible.
    if (!services_.fetcher) {
        externalIPAddress_ = getExternalIPAddress();
        accessInternet_ = std::string(osb::unreachable_text);
        updateMenuItems();
        return;
    }
    accessInternet_ = std::string(osb::checking_text);
    updateMenuItems();
    // The values are copied on the main loop, so the background work reads no member that may
    // change under it.
    std::shared_ptr<osb::web_fetcher> fetcher = services_.fetcher;
    osb::public_address_finder* finder = addressFinder_.get();
    std::string router = routerAddress();
    int port = publicPort_;
    inBackground(refreshQueue_, [this, fetcher, finder, router, port, generation] {
        std::string address = finder ? finder->find(router) : std::string(osb::unknown_address);
        std::string reach = getRemoteAccessFromInternet(*fetcher, address, std::to_string(port));
        return std::function<void()>([this, address, reach, generation] {
            if (generation != addressGeneration_) return;  // a later start or refresh asked again
            externalIPAddress_ = address;
            accessInternet_ = reach;
            updateMenuItems();
        });
    });
}

std::string AppDelegate::getRemoteAccessFromInternet(osb::web_fetcher& fetcher,
                                                     const std::string& address,
                                                     const std::string& port) {
    // Unparsable port text gives "not accessible" with no probe sent.
    std::optional<int> number = osb::parse_port(port);
    return number ? osb::reachability(fetcher, address, *number)
                  : std::string(osb::unreachable_text);
}

bool AppDelegate::hasUpdateAvailable(osb::web_fetcher& fetcher, const std::string& makerHost) {
    return osb::has_update_available(fetcher, makerHost);
}

void AppDelegate::updateIP() {
    refreshAddresses();
    checkUpdateVersion();
}

void AppDelegate::checkUpdateVersion() {
    std::shared_ptr<osb::web_fetcher> fetcher = services_.fetcher;
    std::string host = stored_.maker_host;
    inBackground(updateQueue_, [this, fetcher, host] {
        // A null fetcher counts as no update.
        bool available = fetcher && hasUpdateAvailable(*fetcher, host);
        return std::function<void()>([this, available] {
            updateAvailable_ = available;
            menu_.set_update_available(available);
        });
    });
}

void AppDelegate::terminateApp() {
    mainLoop_.quit();
}

void AppDelegate::applicationWillTerminate() {
    // A probe or check still waiting on the network ends now rather than holding up the quit.
    if (services_.fetcher) services_.fetcher->cancel();
    if (launchTimer_) timers_->cancel(launchTimer_);
    launchTimer_ = 0;
    // mapper_ is reset after closing, so the destructor does not close it a second time.
    if (mapper_) {
        mapper_->close();
        mapper_.reset();
    }
    // Written only when a settings path is set; a failed write is logged and the quit goes on.
    if (!services_.settingsPath.empty() &&
        !osb::store_bool_setting(services_.settingsPath, "firstLaunch", false)) {
        osb::log(osb::log_level::warning, "app",
                 "The settings could not be written to " + services_.settingsPath);
    }
    finishedServed();
}

void AppDelegate::didLogAccess(const std::string& servlet, const std::string& path) {
    didLogAccessInServlet(servlet, path);
}

void AppDelegate::didLogAccessInServlet(const std::string&, const std::string& path) {
    // A non-empty path marks a request's start, and the empty path marks its end.
    if (!path.empty()) {
        menu_.icon().startProgress();
        menu_.set_title(osb::status_menu::server_status, path);
        return;
    }
    menu_.icon().finishProgress();
    menu_.set_title(osb::status_menu::server_status, "going idle");
}

void AppDelegate::didLogAccesses(const AccessTally& tally) {
    // An empty tally returns at once, leaving the row's last text and the icon as they were.
    if (tally.begun == 0 && tally.ended == 0) return;
    // The ends count down late, so counting the begins first changes nothing.
    menu_.icon().startProgress(tally.begun);
    menu_.icon().finishProgress(tally.ended);
    menu_.set_title(osb::status_menu::server_status,
                    tally.latestPath.empty() ? std::string("going idle") : tally.latestPath);
}

osb::control_reply AppDelegate::portDialog(bool publicPort) const {
    std::string title = publicPort ? "Custom Public Port" : "Custom Private Port";
    return {true,
            title + "\nCustom Port: " + (publicPort ? getPublicPort() : getPrivatePort()) + "\n"};
}

osb::control_reply AppDelegate::savePort(bool publicPort, const std::string& text) {
    std::optional<int> port = osb::parse_port(text);
    // The port text is checked before anything changes, so a bad entry leaves both ports and the
    // file untouched.
    if (!port) return {false, "A port is a whole number from 1 to 65535.\n"};
    std::string title = publicPort ? "Custom Public Port" : "Custom Private Port";
    (publicPort ? publicPort_ : privatePort_) = *port;
    bool written = osb::store_int_setting(services_.settingsPath,
                                          publicPort ? "publicPort" : "privatePort", *port);
    if (!written) {
        return {false, "The settings could not be written to " + services_.settingsPath + "\n"};
    }
    if (services_.notifier) services_.notifier->post_user_notification(title, "Changed", false);
    return {true, title + "\nYou need to restart the server to apply this change.\n"};
}

osb::control_reply AppDelegate::showLoginDialog() const {
    osb::server_login login = settings_->login();
    return {true, "Authentification\nUser Name: " + login.user_name +
                      "\npassword: " + maskedPassword(login) + "\n"};
}

osb::control_reply AppDelegate::saveLogin(const std::string& userName,
                                          const std::string& password) {
    if (password.empty()) return {false, "An empty password is refused; the login is unchanged.\n"};
    std::string digest = osb::md5_hex(password);
    // The digest is stored before the user name. If storing fails nothing changes, while a failed
    // user name write is only logged.
    if (!services_.credentials || !services_.credentials->store_digest(digest)) {
        return {false, "The password could not be stored; the login is unchanged.\n"};
    }
    if (!osb::store_text_setting(services_.settingsPath, "serverUserName", userName)) {
        osb::log(osb::log_level::warning, "app",
                 "The settings could not be written to " + services_.settingsPath);
    }
    // Read before set_login, so the code below can tell whether this save completed a missing
    // login.
    bool wasNeeded = loginNeeded();
    settings_->set_login({userName, "", digest});
    updateServerNotice();
    if (services_.notifier) {
        services_.notifier->post_user_notification("Username and Password", "Changed", false);
    }
    // The mapping held back for want of a login is asked for now; its report restarts the server.
    if (wasNeeded && !loginNeeded() && launched_ && stored_.port_mapping && !mapper_) openMapping();
    return {true, "Username and Password\nChanged\n"};
}

osb::control_reply AppDelegate::folderThumbnail(std::optional<bool> wanted) {
    osb::data_switches switches = settings_->switches();
    // nullopt flips the current switch; a value sets it.
    switches.read_folder_thumbnail = wanted.value_or(!switches.read_folder_thumbnail);
    settings_->set_switches(switches);
    menu_.set_checked(osb::status_menu::read_folder_thumbnail, switches.read_folder_thumbnail);
    return {true, std::string("Read Folder Thumbnail: ") +
                      (switches.read_folder_thumbnail ? "on" : "off") + "\n"};
}

osb::control_reply AppDelegate::operationRO(std::optional<bool> wanted) {
    osb::data_switches switches = settings_->switches();
    switches.support_writing = wanted.value_or(!switches.support_writing);
    settings_->set_switches(switches);
    menu_.set_checked(osb::status_menu::support_writing, switches.support_writing);
    return {true,
            std::string("Support Writing: ") + (switches.support_writing ? "on" : "off") + "\n"};
}

osb::control_reply AppDelegate::startAtLoginClicked(std::optional<bool> wanted) {
    if (!services_.loginItems) return {false, "Start at login is not available here.\n"};
    // The state is read back after the attempt, so the mark shows the real state even when setting
    // fails.
    bool on = wanted.value_or(!services_.loginItems->startAtLogin());
    bool done = services_.loginItems->setStartAtLogin(on);
    bool now = services_.loginItems->startAtLogin();
    menu_.set_checked(osb::status_menu::start_at_login, now);
    std::string text = std::string("Start Kestrelview Server on system startup: ") +
                       (now ? "on" : "off") + "\n";
    // On failure the login items' reason is appended to the reply.
    if (!done) text += services_.loginItems->failureReason();
    return {done, text};
}

void AppDelegate::observeValueForKeyPath() {
    if (services_.loginItems) {
        menu_.set_checked(osb::status_menu::start_at_login, services_.loginItems->startAtLogin());
    }
}

void AppDelegate::loginItem() {
    // Flips only the mark; a later observeValueForKeyPath or menuWillOpen sets it back to the
    // login items' state.
    menu_.set_checked(osb::status_menu::start_at_login,
                      !menu_.at(osb::status_menu::start_at_login).checked);
}

osb::control_reply AppDelegate::help() {
    std::string url = osb::help_page_url(stored_.maker_host);
    // An empty URL from an empty maker host is refused without opening any page.
    if (url.empty()) return {false, "No help page is set (the setting \"makerHost\").\n"};
    if (services_.pages) services_.pages->open(url);
    return {true, url + "\n"};
}

osb::control_reply AppDelegate::update() {
    // Follows the last update check's result; before any check finishes it is false.
    if (!updateAvailable_) return {false, "No update is announced.\n"};
    std::string url = osb::product_page_url(stored_.maker_host);
    if (services_.pages) services_.pages->open(url);
    return {true, url + "\n"};
}

void AppDelegate::menuWillOpen() {
    // The switches are the menu's own; the login items may have changed elsewhere.
    observeValueForKeyPath();
    const osb::data_switches switches = settings_->switches();
    menu_.set_checked(osb::status_menu::read_folder_thumbnail, switches.read_folder_thumbnail);
    menu_.set_checked(osb::status_menu::support_writing, switches.support_writing);
}

void AppDelegate::updateServerNotice() {
    // A listen failure outranks a missing login. The login notice waits until launch, so the
    // launch pause shows no notice.
    if (listenFailed_) {
        menu_.set_notice("Not serving: port " + std::to_string(listenPort()) + " " +
                         listenFailure_);
    } else if (launched_ && loginNeeded()) {
        menu_.set_notice("Login needed: choose User Name & Password...");
    } else {
        menu_.set_notice({});
    }
}

std::string AppDelegate::statusText() {
    // Refreshes every check mark first, so the text matches what an opened menu would show.
    menuWillOpen();
    std::string out = "Kestrelview Server (icon: " + menu_.icon().image() + ")\n";
    if (loginNeeded()) {
        out += "! Login needed: every client is refused until a user name and password are set "
               "(ctl set-login)\n";
    }
    if (listenFailed_) {
        out += "! Not serving: the server could not listen on port " +
               std::to_string(listenPort()) + " (it " + listenFailure_ + ")\n";
    }
    return out + menu_.render();
}

void AppDelegate::startServerCPP() {
    // Only one server can listen on the private port.
    finishedServed();
    menu_.icon().reset();
    // Arming the timer after finishedServed keeps a single hourly refresh.
    ipTimer_ = timers_->schedule(refreshInterval, true, [this] { updateIP(); });
    menu_.set_title(osb::status_menu::server_status, "Waiting");

    // A core server started before answers its running requests and goes with its worker.
    _mongoose_server.stop();
    if (coreWorker_) coreWorker_->quit();
    // Data requests run one at a time, in arrival order, on a request worker.
    coreWorker_ = std::make_shared<osb::run_loop>();
    // A new loop always starts.
    (void)coreWorker_->start();
    _authorize_servlet.set_settings(settings_);
    _data_source_servlet.set_up(settings_, coreWorker_, services_.dataSource);
    osb::add_served_routes<osb::servlet*>(
        [this](osb::servlet* servlet, const std::string& path) {
            _mongoose_server.add_servlet(servlet, path);
        },
        &_hello_servlet, &_authorize_servlet, &_data_source_servlet);
    std::string ports = std::to_string(listenPort());
    if (!services_.listenAddress.empty()) ports = services_.listenAddress + ":" + ports;
    // Name/value pairs ended by a null pointer. ports stays alive until start_with_options
    // returns.
    const char* const options[] = {"listening_ports", ports.c_str(), nullptr};
    const bool listening = _mongoose_server.start_with_options(options);
    listenFailed_ = !listening;
    listenFailure_ =
        listening ? std::string() : osb::listen_failure(services_.listenAddress, listenPort());
    if (listening)
        osb::log(osb::log_level::info, "app",
                 "Serving on port " + std::to_string(_mongoose_server.port()));
    updateServerNotice();
    // The service is announced only when listening succeeded.
    if (listening) (void)publishNetService();

    if (services_.notifier) {
        services_.notifier->post_user_notification("Server Status", listening ? "Ready" : "Error",
                                                   false);
    }
    // The menu texts; the public address and the probe run off the main loop.
    refreshAddresses();
    // Any start, of either server, moves the splash out of its starting state.
    splashReady_ = true;
}
