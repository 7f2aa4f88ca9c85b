#pragma once
// Request routing for the local service.
//
// Adding endpoints: create a file `routes_<feature>.cpp` with
//
//     void registerFeatureRoutes(Router& router, Services& services) {
//       router.add(http::verb::get, "/api/feature/items/{id}", [&services](const Request& req) {
//         return Response::json({{"id", req.param("id")}});
//       });
//     }
//
// declare it in routes.h and call it from registerAllRoutes() in routes.cpp. Handlers throw ApiError for
// client errors (it becomes the service's error body: `detail` text, or {message, code, retry_after});
// anything else thrown becomes a 500. Handlers that block (database writes, password hashing, slow
// computations) pass Execution::Blocking so they run on the worker pool instead of a network thread.
// Use requireUser() from routes.h for signed-in endpoints.
#include <boost/beast/http/verb.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devservice {

namespace http = boost::beast::http;

struct Request {
  http::verb method = http::verb::get;
  std::string path;                               // percent-decoded path without the query
  std::map<std::string, std::string> query;       // decoded query parameters (last one wins)
  std::map<std::string, std::string> params;      // values of {name} segments of the matched route
  std::map<std::string, std::string> headers;     // lower-case names
  std::string body;
  std::string remoteAddress;

  std::string header(const std::string& lowerName) const;
  std::optional<std::string> queryValue(const std::string& name) const;
  std::string param(const std::string& name) const;
  // Parses the body as a JSON object; a missing or malformed body is a 400.
  nlohmann::json jsonObject() const;
};

// One piece of a streamed body: sent after `delay`, then the stream goes on, finishes, or drops the
// connection without finishing the body (as a failing network would).
struct StreamPiece {
  enum class Then { Continue, Finish, Cut };
  std::chrono::milliseconds delay{0};
  std::string text;  // may be empty
  Then then = Then::Continue;
};
// Called on the connection's thread for the next piece each time the previous one was written.
using StreamProducer = std::function<StreamPiece()>;

struct Response {
  unsigned status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  StreamProducer stream;  // when set, the body is sent over time in chunks and `body` is ignored

  static Response json(const nlohmann::json& value, unsigned status = 200);
  static Response rawJson(std::string text, unsigned status = 200);
  static Response streamed(std::string contentType, StreamProducer producer, unsigned status = 200);
};

// A client-visible failure. With a `code` the body is {"detail": {"message", "code"[, "retry_after"]}};
// without one it is {"detail": message}. A retryAfter > 0 also sets the Retry-After header.
struct ApiError {
  ApiError(unsigned status, std::string message, std::string code = {}, int retryAfter = 0)
      : status(status), message(std::move(message)), code(std::move(code)), retryAfter(retryAfter) {}
  unsigned status;
  std::string message;
  std::string code;
  int retryAfter = 0;
};

Response errorResponse(const ApiError& error);

enum class Execution { Inline, Blocking };

class Router {
 public:
  using Handler = std::function<Response(const Request&)>;

  void add(http::verb method, std::string pattern, Handler handler, Execution execution = Execution::Inline);

  struct Match {
    const Handler* handler = nullptr;
    Execution execution = Execution::Inline;
    bool pathKnown = false;  // some route has this path, with another method (405)
  };
  // Fills request.params on a match.
  Match find(Request& request) const;

  // Runs a handler and turns exceptions into error responses.
  static Response invoke(const Handler& handler, const Request& request);

 private:
  struct Route {
    http::verb method;
    std::vector<std::string> segments;  // "{name}" marks a parameter
    Handler handler;
    Execution execution;
  };
  std::vector<Route> routes_;
};

std::vector<std::string> splitPath(std::string_view path);
std::string percentDecode(std::string_view text, bool plusIsSpace);
std::map<std::string, std::string> parseQuery(std::string_view query);

}  // namespace devservice
