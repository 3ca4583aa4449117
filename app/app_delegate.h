// AppDelegate: the spine of the application. At launch it reads the ports and the login, opens
// the NAT port mapping and starts the photo server when the mapping reports (at once when there
// is none); every later report restarts it. A start brings a new request worker, the HTTP
// server with its servlets, the address texts, the "Ready" notice, the Bonjour announcement,
// the hourly refresh and the update check. It keeps the status menu, hears the servlets'
// access reports, carries out the menu's actions and dialogs, and runs the quit sequence.
// Every method runs on the main loop's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/addresses.h"
#include "app/control_socket.h"
#include "app/credential_store.h"
#include "app/login_items.h"
#include "app/page_opener.h"
#include "app/port_mapper.h"
#include "app/service_publisher.h"
#include "app/settings_file.h"
#include "app/status_menu.h"
#include "app/timer_source.h"
#include "app/web_fetch.h"
#include "foundation/run_loop.h"
#include "server/protocol/data_source_request.h"
#include "server/server_settings.h"
#include "server/servlets/coalesced_access_log.h"
#include "server/servlets/core_server.h"
#include "server/servlets/core_servlets.h"
#include "server/servlets/mongoose_server.h"
#include "server/servlets/servlet.h"
#include "server/user_notifier.h"

class AppDelegate : public AccessLogDelegate {
  public:
    struct Services {
        std::shared_ptr<osb::user_notifier> notifier;
        std::unique_ptr<osb::credential_store> credentials;
        osb::data_source_handler dataSource;
        std::string settingsPath;
        // The address the server listens on; "" for every address of the host.
        std::string listenAddress;
        // The port the server listens on in place of the private port of the settings (which
        // the mapping, the announcement and the status still name); 0 asks for a free port,
        // which listeningPort() tells. None: the private port.
        std::optional<int> listenPort;
        // Makes the port mapper for the settings; empty, or a null result: no mapping.
        std::function<std::unique_ptr<osb::port_mapper>(const osb::app_settings&)> makeMapper;
        std::unique_ptr<osb::service_publisher> publisher;  // may be null
        std::shared_ptr<osb::web_fetcher> fetcher;          // may be null: nothing is fetched
        std::unique_ptr<osb::login_items> loginItems;       // may be null
        std::unique_ptr<osb::page_opener> pages;            // may be null
        // Timers on the main loop; null: the main loop's own.
        std::shared_ptr<osb::timer_source> timers;
        // The host's addresses for the local address text; empty: the host's own.
        std::function<std::vector<std::string>()> hostAddresses;
        // The pause of the launch before the ports are read.
        std::chrono::milliseconds launchPause{2000};
    };

    AppDelegate(osb::run_loop& mainLoop, Services services);
    // Stops the mapping, the server, the announcement and the background checks.
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch: the starting line, the pause, then continueLaunching().
    void applicationWillFinishLaunching();
    // Reads the ports and the login (moving a password found in the settings into the
    // credential store), then opens the port mapping.
    void continueLaunching();
    // Stores the ports and opens the port mapping; the server starts at once when there is
    // none (switched off, no login set yet, or it cannot be opened).
    void startServer(int publicPort, int privatePort);
    // A result of the port mapping: the server is restarted.
    void portMappingChanged(const osb::mapping_report& report);
    // Stops the hourly timer, withdraws the announcement, stops the HTTP server (its requests
    // finish) and then ends the request worker.
    void finishedServed();
    // Starts a server on the private port: worker first, servlets registered, then listening.
    void startServerOfficial();
    // The alternative start on the core layer's front end (nothing in the application calls
    // it): the running server stops, the core server listens on the private port with the
    // greeting, authorization and data servlets (data requests one at a time on a request
    // worker of its own), then the addresses, the "Ready" notice, the menu, the announcement
    // and the hourly refresh follow as at every start; no update check.
    void startServerCPP();
    // The port the core front end listens on; 0 when it is not started.
    int coreListeningPort() const { return _mongoose_server.port(); }
    // The hourly refresh of the public address and reachability, then the update check.
    void updateIP();
    // Starts the update check off the main thread; the version row follows its result.
    void checkUpdateVersion();
    // The "Quit" action: ends the main loop, after which the caller runs the quit sequence.
    void terminateApp();
    // The quit sequence: the mapping closed, "firstLaunch" written false, the server stopped.
    void applicationWillTerminate();

    // One access report (as AccessLogDelegate): handed to didLogAccessInServlet.
    void didLogAccess(const std::string& servlet, const std::string& path) override;
    // A non-empty path: a request began (startProgress, row 1 the path); the empty path: one
    // ended (finishProgress, row 1 "going idle").
    void didLogAccessInServlet(const std::string& servlet, const std::string& path);
    // The servlets' reports as they reach the main loop, gathered since the last hand-over:
    // the begun ones counted up, the ended ones counted down together 1.5 seconds later, and
    // row 1 as the latest report left it.
    void didLogAccesses(const AccessTally& tally);

    // The menu's actions and dialogs, as `ctl` subcommands (see control_commands.h).
    osb::control_reply showCustomPublicPortDialog() const { return portDialog(true); }
    osb::control_reply showCustomPrivatePortDialog() const { return portDialog(false); }
    osb::control_reply savePort(bool publicPort, const std::string& text);
    osb::control_reply showLoginDialog() const;
    osb::control_reply saveLogin(const std::string& userName, const std::string& password);
    // The switches: toggled, or set to the wanted state.
    osb::control_reply folderThumbnail(std::optional<bool> wanted = std::nullopt);
    osb::control_reply operationRO(std::optional<bool> wanted = std::nullopt);
    // Start at login switched; a failure's reply says why and what to do next.
    osb::control_reply startAtLoginClicked(std::optional<bool> wanted = std::nullopt);
    // The login items changed (here or elsewhere): row 20's check mark follows them.
    void observeValueForKeyPath();
    // Toggles row 20's check mark alone, leaving the login items as they are.
    void loginItem();
    osb::control_reply help();
    osb::control_reply update();
    // The menu is about to show (a panel opened it): every check mark is read afresh.
    void menuWillOpen();
    // The status menu as text, with the notices above it.
    std::string statusText();
    // Whether a server has started (the splash then leaves its starting state; it shows the
    // menu's notice, when there is one, rather than claim readiness).
    [[nodiscard]] bool splashReady() const { return splashReady_; }

    // The ports as the menu shows them ("%d").
    std::string getPublicPort() const { return std::to_string(publicPort_); }
    std::string getPrivatePort() const { return std::to_string(privatePort_); }
    int privatePort() const { return privatePort_; }
    int publicPort() const { return publicPort_; }
    [[nodiscard]] bool isServing() const { return httpServer_ && httpServer_->isRunning(); }
    // The port the running server listens on; 0 when none.
    int listeningPort() const { return httpServer_ ? httpServer_->port() : 0; }
    const std::shared_ptr<osb::server_settings>& settings() const { return settings_; }
    const osb::status_menu& menu() const { return menu_; }
    // Requests begun and not yet counted down by their delayed end.
    std::uint64_t runningRequests() const { return menu_.icon().busy(); }
    const std::string& statusTitle() const { return menu_.at(osb::status_menu::server_status).title; }
    const std::string& externalIPAddress() const { return externalIPAddress_; }
    const std::string& accessInternet() const { return accessInternet_; }
    [[nodiscard]] bool loginNeeded() const;
    [[nodiscard]] bool hasMapper() const { return mapper_ != nullptr; }

  private:
    osb::control_reply portDialog(bool publicPort) const;
    // The port the server is asked to listen on (the private port unless the services name
    // another).
    int listenPort() const { return services_.listenPort.value_or(privatePort_); }
    void openMapping();
    // Announces the server by Bonjour on the private port; false when nothing was published.
    [[nodiscard]] bool publishNetService();
    void stopNetService();
    // Row 1's notice (and the tray's) from the current state: not serving, login needed, or
    // none.
    void updateServerNotice();
    // "Server accessible from the internet" when "http://ADDRESS:PORT" answers with any text.
    static std::string getRemoteAccessFromInternet(osb::web_fetcher& fetcher,
                                                   const std::string& address,
                                                   const std::string& port);
    // Whether the maker's feed announces a newer version. Runs on the calling thread.
    [[nodiscard]] static bool hasUpdateAvailable(osb::web_fetcher& fetcher,
                                                 const std::string& makerHost);
    // Finds the public address and probes the reachability off the main loop; the menu reads
    // "checking..." until the result is applied (a result overtaken by a later call is dropped).
    void refreshAddresses();
    void updateMenuItems();
    std::string getLocalIPAddress() const;
    std::string getExternalIPAddress();
    std::string routerAddress() const;
    // Runs work on a background loop and hands its result to the main loop, if this delegate
    // is still there then.
    void inBackground(std::unique_ptr<osb::run_loop>& queue, std::function<std::function<void()>()> work);

    osb::run_loop& mainLoop_;
    Services services_;
    std::shared_ptr<osb::timer_source> timers_;
    std::shared_ptr<AppDelegate*> self_;  // what background results check before they apply
    // What the servlets report to, from their threads: counts handed to didLogAccesses on the
    // main loop, if this delegate is still there then.
    CoalescedAccessLog accessReports_;
    osb::app_settings stored_;
    std::shared_ptr<osb::server_settings> settings_ = std::make_shared<osb::server_settings>();
    std::unique_ptr<osb::public_address_finder> addressFinder_;
    std::unique_ptr<osb::port_mapper> mapper_;
    std::shared_ptr<osb::run_loop> requestWorker_;
    std::unique_ptr<MongooseServer> httpServer_;
    std::unique_ptr<osb::run_loop> refreshQueue_;
    std::unique_ptr<osb::run_loop> updateQueue_;
    osb::status_menu menu_;
    osb::timer_source::id ipTimer_ = 0;
    osb::timer_source::id launchTimer_ = 0;
    int publicPort_ = osb::default_public_port;
    int privatePort_ = osb::default_private_port;
    std::string externalIPAddress_{osb::unknown_address};
    std::string accessInternet_{osb::unknown_address};
    bool launched_ = false;
    bool splashReady_ = false;
    bool listenFailed_ = false;
    std::string listenFailure_;  // why the last start could not listen
    bool published_ = false;
    bool updateAvailable_ = false;
    unsigned addressGeneration_ = 0;

    // The core layer's front end, used by startServerCPP only. The servlets and the worker
    // outlive the server, which is destroyed first.
    osb::hello_servlet _hello_servlet;
    osb::authorize_servlet _authorize_servlet;
    osb::data_source_servlet _data_source_servlet;
    std::shared_ptr<osb::run_loop> coreWorker_;
    osb::mongoose_server _mongoose_server;
};
