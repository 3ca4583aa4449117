// The check the data and authorization servlets make of a request: its access token
// (protocol/access_token.h) against the login current now.
#pragma once

#include "server/server_settings.h"
#include "server/servlets/servlet_request.h"

// The header "oauth_token" (exactly that name) against the token of the login current now.
[[nodiscard]] bool hasValidToken(const ServletRequest& request,
                                 const osb::server_settings& settings);
