/*
 * Serves the packaged page to WebKit through a custom URI scheme. Each request path is looked up
 * in the compiled asset table, decompressed and answered with its content type. Documents also get
 * a Content-Security-Policy that carries the script hash. register_asset_scheme installs the
 * handler with the asset table as its user data and marks the scheme secure. page_url and
 * is_packaged_origin build and test addresses of that same scheme and host.
 */
#include "platform/gtk/asset_scheme.hpp"

#include "platform/page/packaged_config.hpp"

#include <string>

namespace parvel::host {

namespace {

void fail_request(WebKitURISchemeRequest* request, const char* why) {
    // Every failure, a damaged file included, is reported to WebKit as not found.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto& assets = *static_cast<const page::PageAssets*>(user_data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const page::PageFile* file = page::find_page_file(assets.files, path ? path : "");
    if (!file) return fail_request(request, "the page is not packaged");
    std::optional<std::string> bytes = page::decompress(*file);
    if (!bytes) return fail_request(request, "a packaged file is damaged");

    const std::string type(page::content_type_for(file->path));
    // The decompressed text is moved to the heap and freed by the GBytes free function, so the
    // stream reads the bytes where they are.
    auto* owned = new std::string(std::move(*bytes));
    const gsize size = owned->size();
    GBytes* body = g_bytes_new_with_free_func(owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", (type + "; charset=utf-8").c_str());
    if (page::is_document(file->path)) {
        const std::string policy = page::policy_with_script_hash(page::kSecurityPolicy, assets.script_hash);
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const page::PageAssets& assets) {
    const std::string scheme(page::kPageScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<page::PageAssets*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

std::string page_url(std::string_view path) {
    return std::string(page::kPageScheme) + "://" + std::string(page::kPageHost) + "/" + std::string(path);
}

bool is_packaged_origin(const char* uri) {
    if (!uri) return false;
    const std::string origin = std::string(page::kPageScheme) + "://" + std::string(page::kPageHost);
    const std::string_view u(uri);
    if (!u.starts_with(origin)) return false;
    const std::string_view rest = u.substr(origin.size());
    // The origin must be followed by nothing or by a path, query or fragment, so an address that
    // only extends the host name, such as the origin followed by ".example", is refused.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace parvel::host
