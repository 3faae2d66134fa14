/*
 * Binds console operation names to the C++ functions of the server, the client and the URL
 * readers. The lambdas capture nothing and mostly pass their arguments straight on; operations
 * with a variable number of arguments get them as one span and copy its tail into a vector. The
 * globals go through getter and setter pairs, so an assignment in a program changes the very
 * variable the C++ code works with.
 */
#include "remote/console_ops.h"

#include <string>
#include <vector>

#include "core/ports.h"
#include "core/record_ops.h"
#include "images/image.h"
#include "remote/client.h"
#include "remote/server.h"
#include "remote/socket.h"
#include "remote/url.h"
#include "remote/url_pnm.h"

namespace marlib {

namespace {

using caldrakit::Arg;
using caldrakit::OperationName;
using caldrakit::Operations;
using V = const Value&;

// A list for a list-valued global; its elements are checked where they are
// used, as those of the lists the operations build.
Value list_global(V v, const char* name) {
  // The error comes before the setter's assignment, so a value that is no list leaves the global
  // as it was.
  if (!caldrakit::list_p(v)) caldrakit::runtime_error(name, "Argument is not a LIST: ~s", v);
  return v;
}

// `from` is the number of fixed arguments and must not exceed the size of `a`. With from = 2, the
// arguments (S F 10 20) give (10 20), and (S F) gives an empty vector.
std::vector<Value> rest_of(std::span<const Value> a, std::size_t from) {
  return std::vector<Value>(a.begin() + std::ptrdiff_t(from), a.end());
}

}  // namespace

void register_remote_operations(Operations& ops) {
  // ---- The server side.
  ops.define("define-service", {"symbol", "procedure"}, [](V s, V p) { return define_service(s, p); });
  // The return type is written out because the body has no return statement from which Value could
  // be deduced.
  ops.define("server", {"port"}, [](V port) -> Value { server(port); });
  ops.define("get-peer", {}, [] { return get_peer(); });
  ops.define_global("*services*", [] { return services; }, [](V v) { services = list_global(v, "*SERVICES*"); });

  // ---- The client side.
  caldrakit::define_record_operations(ops, server_record_type());
  caldrakit::define_record_operations(ops, invocation_record_type());
  ops.define("define-server", {"hostname", "port"}, [](V h, V p) { return define_server(h, p); });
  ops.define("start-servers", {}, [] { return start_servers(); });
  ops.define("shutdown-servers", {}, [] { return shutdown_servers(); });
  ops.define_raw("invoke-on", {"server", "symbol"}, 2, -1,
                 [](std::span<const Value> a) { return invoke_on(a[0], a[1], rest_of(a, 2)); });
  ops.define_raw("invoke", {"symbol"}, 1, -1, [](std::span<const Value> a) { return invoke(a[0], rest_of(a, 1)); });
  ops.define("result", {"invocation"}, [](V i) { return result(i); });
  ops.define("deresult", {"value"}, [](V v) { return deresult(v); });
  // The getter reads the variable at each access, so a program sees the servers added by
  // define-server and no longer those dropped after a failure.
  ops.define_global("*servers*", [] { return servers; }, [](V v) { servers = list_global(v, "*SERVERS*"); });

  // ---- Data by URL.
  ops.define("url-hostname", {"url"}, [](V u) { return url_hostname(u); });
  ops.define("url-port", {"url"}, [](V u) { return url_port(u); });
  ops.define("url-pathname", {"url"}, [](V u) { return url_pathname(u); });
  ops.define("open-http-stream", {"hostname", "port", "pathname"},
             [](std::string h, int port, std::string p) { return open_http_stream(h, port, p); });
  ops.define("open-input-url", {"url"}, [](V u) { return open_input_url(u); });
  ops.define("call-with-input-url", {"url", "procedure"},
             [](OperationName self, V u, caldrakit::ProcedureArg procedure) {
               // If opening fails, the guard below does not exist yet and nothing is closed.
               Value port = open_input_url(u);
               struct Close {
                 Value port;
                 const char* op;
                 ~Close() { caldrakit::close_input_port(port, op); }
               } close{port, self.upper};
               // The guard closes the port after the procedure's result has been made, and also
               // when an error leaves the procedure as a C++ exception. The procedure must
               // therefore read what it needs before it returns.
               return procedure({port});
             });
  ops.define("read-url", {"url"}, [](V u) { return read_url(u); });
  ops.define("read-object-from-url", {"url"}, [](V u) { return read_object_from_url(u); });
  ops.define("read-line-segments-from-url", {"url"}, [](V u) { return read_line_segments_from_url(u); });
  ops.define("read-pnm-from-url", {"url"}, [](V u) { return caldrakit::to_value(read_pnm_from_url(u)); });
}

}  // namespace marlib
