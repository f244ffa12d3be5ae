/*
 * login_page and returned_key test the same keys in the same order and share error_text, so for a
 * failed return without "denied" the browser and login show the same text.
 */
#include "app/commands/signin_return.hpp"

#include "core/texts.hpp"

namespace parvel {

namespace {

// The texts of a failed sign-in; the values are compared exactly, case included.
const char* error_text(const loopback::QueryMap& query) {
    const auto it = query.find("error");
    if (it != query.end() && it->second == "config") return texts::kLoginErrorConfig;
    if (it != query.end() && it->second == "server") return texts::kLoginErrorServer;
    // A missing "error" and any unknown value both give the generic text.
    return texts::kLoginErrorOther;
}

}  // namespace

loopback::ResultPage login_page(const loopback::QueryMap& query) {
    // Any "k", even an empty one, counts as success here.
    if (query.contains("k")) return {texts::kLoginOkTitle, texts::kLoginOkMessage, true};
    if (const auto denied = query.find("denied"); denied != query.end()) {
        return {texts::kLoginDeniedTitle,
                std::string(texts::kLoginDeniedPageBefore) + denied->second + texts::kLoginDeniedPageAfter, false};
    }
    return {texts::kLoginFailedTitle, error_text(query), false};
}

std::string denied_message(std::string_view channel) {
    return std::string(texts::kLoginDeniedBefore) + std::string(channel) + texts::kLoginDeniedAfter;
}

boost::system::result<std::string, CmdError> returned_key(const loopback::QueryMap& query) {
    if (const auto key = query.find("k"); key != query.end()) return key->second;
    if (const auto denied = query.find("denied"); denied != query.end()) {
        // Denied carries its own code, set apart from the generic failures built by error().
        return CmdError(CmdError::Code::Denied, denied_message(denied->second));
    }
    return error(error_text(query));
}

}  // namespace parvel
