// AppDelegate: the spine of the application. At launch it reads the ports and the login,
// then starts the photo server: a new request worker, the HTTP server with its servlets, and
// the "Ready" notice. It hears the servlets' access reports on the main loop and stops the
// server at quit. Every method runs on the main loop's thread.
#pragma once

#include <memory>
#include <string>

#include "app/credential_store.h"
#include "foundation/run_loop.h"
#include "server/data_source_request.h"
#include "server/mongoose_server.h"
#include "server/server_settings.h"
#include "server/servlet.h"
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
    };

    AppDelegate(osb::run_loop& mainLoop, Services services);
    // Stops a running server.
    ~AppDelegate() override;

    // Reads the ports and the login (moving a password found in the settings into the
    // credential store), then starts the server.
    void applicationWillFinishLaunching();
    // Stops the running server, then drops its request worker.
    void finishedServed();
    // Starts a server on the private port: worker first, servlets registered, then listening.
    void startServerOfficial();
    // The quit sequence: the server is stopped.
    void applicationWillTerminate();

    // A non-empty path: a request began; the empty path: one ended.
    void didLogAccess(const std::string& servlet, const std::string& path) override;

    int privatePort() const { return privatePort_; }
    int publicPort() const { return publicPort_; }
    bool isServing() const { return httpServer_ && httpServer_->isRunning(); }
    // The port the running server listens on; 0 when none.
    int listeningPort() const { return httpServer_ ? httpServer_->port() : 0; }
    const std::shared_ptr<osb::server_settings>& settings() const { return settings_; }
    // Requests begun and not yet ended (never below zero), and the status text: the path of the
    // last request begun, or "going idle" after one ended.
    unsigned runningRequests() const { return started_; }
    const std::string& statusTitle() const { return statusTitle_; }

  private:
    osb::run_loop& mainLoop_;
    Services services_;
    std::shared_ptr<osb::server_settings> settings_ = std::make_shared<osb::server_settings>();
    std::shared_ptr<osb::run_loop> requestWorker_;
    std::unique_ptr<MongooseServer> httpServer_;
    int publicPort_ = 8080;
    int privatePort_ = 8000;
    unsigned started_ = 0;
    std::string statusTitle_ = "Waiting";
};
