/*
 * Checks a request's "oauth_token" header against the token made from the current login's user
 * name and digest.
 */
#include "server/servlets/token_check.h"

#include "server/protocol/access_token.h"

bool hasValidToken(const ServletRequest& request, const osb::server_settings& settings) {
    const osb::server_login login = settings.login();
    return osb::token_matches_digest(login.user_name, login.digest(),
                                     request.header("oauth_token"));
}
