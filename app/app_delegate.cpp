#include "app/app_delegate.h"

#include "app/server_login.h"
#include "app/settings_file.h"
#include "server/greeting_servlets.h"
#include "server/metadata_servlet.h"
#include "server/server_log.h"

AppDelegate::AppDelegate(osb::run_loop& mainLoop, Services services)
    : mainLoop_(mainLoop), services_(std::move(services)) {}

AppDelegate::~AppDelegate() {
    finishedServed();
}

void AppDelegate::applicationWillFinishLaunching() {
    osb::app_settings stored = osb::read_settings(services_.settingsPath);
    publicPort_ = stored.public_port;
    privatePort_ = stored.private_port;
    if (services_.credentials) {
        settings_->set_login(
            osb::load_server_login(services_.settingsPath, stored, *services_.credentials));
    } else {
        settings_->set_login({stored.user_name, stored.stray_password.value_or("")});
    }
    osb::server_login login = settings_->login();
    if (login.user_name.empty() || login.password.empty()) {
        osb::log_line("No server login is set: every client is refused until one is");
    }
    startServerOfficial();
}

void AppDelegate::finishedServed() {
    // The web server finishes its running requests (which may wait on the worker) first.
    httpServer_.reset();
    requestWorker_.reset();
}

void AppDelegate::startServerOfficial() {
    finishedServed();
    requestWorker_ = std::make_shared<osb::run_loop>();
    requestWorker_->start();
    started_ = 0;
    statusTitle_ = "Waiting";

    std::string ports = std::to_string(privatePort_);
    if (!services_.listenAddress.empty()) ports = services_.listenAddress + ":" + ports;
    httpServer_ = std::make_unique<MongooseServer>(ports);

    auto hello = std::make_shared<HelloWorldServlet>();
    auto authorize = std::make_shared<AuthorizeServlet>(settings_, services_.notifier);
    auto data = std::make_shared<MetadataServlet>(settings_, requestWorker_, services_.dataSource,
                                                  services_.notifier);
    hello->setDelegate(this, &mainLoop_);
    authorize->setDelegate(this, &mainLoop_);
    data->setDelegate(this, &mainLoop_);
    httpServer_->addServlet(hello, "/hello");
    httpServer_->addServlet(authorize, "/authorize");
    for (std::string_view path : osb::data_paths) httpServer_->addServlet(data, std::string(path));

    if (httpServer_->start()) {
        osb::log_line("Serving on port " + std::to_string(httpServer_->port()));
    }
    if (services_.notifier)
        services_.notifier->post_user_notification("Server Status", "Ready", false);
}

void AppDelegate::applicationWillTerminate() {
    finishedServed();
}

void AppDelegate::didLogAccess(const std::string&, const std::string& path) {
    if (!path.empty()) {
        ++started_;
        statusTitle_ = path;
        return;
    }
    if (started_ > 0) --started_;
    statusTitle_ = "going idle";
}
