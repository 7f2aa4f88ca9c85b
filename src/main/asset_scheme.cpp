/*
 * Serves the embedded interface files over the app scheme. Registration hands WebKit a
 * heap-allocated SchemeData holding the asset table reference and a copy of the policy. Each
 * request is checked to be an app address, resolved to a table entry and answered from memory with
 * its content type, the policy and the caching headers.
 */
#include "main/asset_scheme.h"

#include <iostream>

#include <libsoup/soup.h>

#include "main/app_config.h"
#include "main/app_origin.h"

namespace ombrix {
namespace {

// The table is held by reference, so it must outlive the context; the policy text is copied.
struct SchemeData {
  const AssetTable& table;
  std::string policy;
};

void failRequest(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, const SchemeData& data) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !isAppUri(uri)) return failRequest(request, "not an app address");
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is resolved as the root.
  const AssetEntry* entry = data.table.resolve(path != nullptr ? path : "/");
  if (entry == nullptr) return failRequest(request, "interface missing");
  const std::string body = data.table.contents(*entry);
  // g_bytes_new copies the body, so the stream stays valid after the local string is gone.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  const std::string mime(entry->mime);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  // With nosniff, WebKit only honours a Content-Type given among the headers themselves.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", data.policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer user) {
  // Any exception from resolving or reading an asset ends the request with an error, so the
  // request is always finished.
  try {
    serve(request, *static_cast<SchemeData*>(user));
  } catch (const std::exception& error) {
    std::cerr << "[host] cannot serve interface file: " << error.what() << "\n";
    failRequest(request, "interface file unreadable");
  }
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context, const AssetTable& table, const std::string& policy) {
  const std::string scheme(kAppScheme);
  // The destroy callback frees the SchemeData when WebKit releases the handler.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), onSchemeRequest, new SchemeData{table, policy},
                                         [](gpointer data) { delete static_cast<SchemeData*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace ombrix
