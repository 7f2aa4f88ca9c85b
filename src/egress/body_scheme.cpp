/*
 * Serves egress response bodies to the app page through a custom URI scheme. A request is accepted
 * only from the app's web view, while it shows a page under the app origin, as a GET of a
 * well-formed body URI; it is answered with a GInputStream subclass whose reads block on the
 * BodyChannel the HTTP egress opens for that id and key. Closing or finalizing the stream closes
 * the channel.
 */
#include "egress/body_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "egress/answer.h"
#include "egress/body_channel.h"
#include "egress/http_egress.h"

// ---- a GInputStream over a BodyChannel (reads run on GIO's worker threads) ----

G_BEGIN_DECLS
#define OMBRIX_TYPE_BODY_INPUT_STREAM (ombrix_body_input_stream_get_type())
G_DECLARE_FINAL_TYPE(OmbrixBodyInputStream, ombrix_body_input_stream, OMBRIX, BODY_INPUT_STREAM, GInputStream)
G_END_DECLS

struct _OmbrixBodyInputStream {
  // Must stay the first member so the instance can be cast to GInputStream and GObject.
  GInputStream parent;
  // A heap-allocated shared_ptr, since the C struct gets no C++ construction; set right after
  // g_object_new and deleted in bodyFinalize.
  std::shared_ptr<ombrix::egress::BodyChannel>* channel;
};

G_DEFINE_TYPE(OmbrixBodyInputStream, ombrix_body_input_stream, G_TYPE_INPUT_STREAM)

static gssize bodyRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto& channel = *OMBRIX_BODY_INPUT_STREAM(stream)->channel;
  std::string failure;
  auto read = channel->read(static_cast<char*>(buffer), count,
                            [cancellable] { return g_cancellable_is_cancelled(cancellable) != FALSE; }, failure);
  // A count, 0 meaning end of body, is returned as is; nullopt without a message means the wait
  // was cancelled, otherwise the stored failure becomes a GIO error.
  if (read) return static_cast<gssize>(*read);
  if (failure.empty()) g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled");
  else g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, failure.c_str());
  return -1;
}

static gboolean bodyClose(GInputStream* stream, GCancellable*, GError**) {
  (*OMBRIX_BODY_INPUT_STREAM(stream)->channel)->close();
  return TRUE;
}

static void bodyFinalize(GObject* object) {
  auto* self = OMBRIX_BODY_INPUT_STREAM(object);
  (*self->channel)->close();
  delete self->channel;
  G_OBJECT_CLASS(ombrix_body_input_stream_parent_class)->finalize(object);
}

static void ombrix_body_input_stream_class_init(OmbrixBodyInputStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = bodyRead;
  G_INPUT_STREAM_CLASS(klass)->close_fn = bodyClose;
  G_OBJECT_CLASS(klass)->finalize = bodyFinalize;
}

static void ombrix_body_input_stream_init(OmbrixBodyInputStream* self) { self->channel = nullptr; }

namespace ombrix {
namespace {

struct SchemeData {
  WebKitWebView* appView;
  std::string appOrigin;
};

void refuse(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

bool fromAppPage(WebKitURISchemeRequest* request, const SchemeData& data) {
  if (webkit_uri_scheme_request_get_web_view(request) != data.appView) return false;
  const char* page = webkit_web_view_get_uri(data.appView);
  return page != nullptr && std::string_view(page).starts_with(data.appOrigin + "/");
}

// "ombrix-egress://body/<id>?key=<hex>" → id and key.
bool parseBodyUri(std::string_view uri, uint64_t& id, std::string& key) {
  constexpr std::string_view kPrefix = "ombrix-egress://body/";
  if (!uri.starts_with(kPrefix)) return false;
  uri.remove_prefix(kPrefix.size());
  auto query = uri.find("?key=");
  // query 0 means no digits; at most 19 digits keep the number below 2^64, so strtoull cannot
  // overflow.
  if (query == std::string_view::npos || query == 0 || query > 19) return false;
  std::string digits(uri.substr(0, query));
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  id = std::strtoull(digits.c_str(), nullptr, 10);
  key = std::string(uri.substr(query + 5));
  return id != 0 && key.size() == 32 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

void onBodyRequest(WebKitURISchemeRequest* request, gpointer user) {
  const auto& data = *static_cast<SchemeData*>(user);
  uint64_t id = 0;
  std::string key;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A request reporting no method is not refused on that ground.
  if (!fromAppPage(request, data) || (method && std::string_view(method) != "GET") ||
      !parseBodyUri(webkit_uri_scheme_request_get_uri(request), id, key)) {
    return refuse(request, egress::messages::kOutOfScope);
  }
  auto http = egress::currentHttpEgress();
  if (!http) return refuse(request, egress::messages::kUnknownRequest);
  std::shared_ptr<egress::BodyChannel> channel = http->openBodyChannel(id, key);

  auto* stream = OMBRIX_BODY_INPUT_STREAM(g_object_new(OMBRIX_TYPE_BODY_INPUT_STREAM, nullptr));
  stream->channel = new std::shared_ptr<egress::BodyChannel>(std::move(channel));
  // -1 leaves the length unknown, so the body is read until the stream returns 0.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), -1);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
  // The page is on another origin than this scheme, so the response names the app origin for CORS.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", data.appOrigin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void registerEgressBodyScheme(WebKitWebContext* context, WebKitWebView* appView, const std::string& appOrigin) {
  // The SchemeData belongs to the registration and is freed by its destroy callback.
  webkit_web_context_register_uri_scheme(context, kEgressBodyScheme, onBodyRequest, new SchemeData{appView, appOrigin},
                                         [](gpointer data) { delete static_cast<SchemeData*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registered as secure and CORS-enabled so the app page's fetch may reach this scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, kEgressBodyScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kEgressBodyScheme);
  egress::enableBodyChannels();
}

}  // namespace ombrix
