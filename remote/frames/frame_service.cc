/*
 * Carries out requests that are followed by one frame on the same connection. The client sends the
 * request through invoke_on and then the frame; the service reads that frame into its own store
 * before it calls the user's procedure. Both sides take the slot from the first argument, so a
 * frame lands in the slot number it was sent from. A frame service must be called through the
 * functions here, as it expects a frame after each request.
 */
#include "remote/frames/frame_service.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "capture/frame_store.h"
#include "capture/frame_transfer.h"
#include "capture/tracker.h"
#include "core/error.h"
#include "remote/client.h"
#include "remote/server.h"
#include "remote/socket.h"

namespace marlib {

using namespace caldrakit;

namespace {

// The slot the first argument names, checked against the frame store.
int frame_slot(std::span<const Value> arguments, const char* op) {
  if (arguments.empty()) runtime_error_message(ErrorKind::kOther, op,
      "A frame request needs a slot as its first argument");
  const Value& slot = arguments[0];
  if (!integer_p(slot)) runtime_error(op, "Argument is not an INTEGER: ~s", slot);
  std::int64_t s = integer_value(slot);
  // Done before the narrowing to int, where 4294967296 would turn into slot 0. The check below
  // then gets -1 and 0, as it gets 3 and 4 for slot 3.
  if (s < 0 || s >= std::int64_t(meteor_frame_slots)) s = -1;
  meteor_check_slots(int(s), int(s) + 1, true);
  return int(s);
}

}  // namespace

Value define_frame_service(const Value& symbol, const Value& procedure) {
  if (!symbol_p(symbol)) runtime_error("DEFINE-FRAME-SERVICE", "Argument is not a SYMBOL: ~s", symbol);
  if (!procedure_p(procedure)) runtime_error("DEFINE-FRAME-SERVICE", "Argument is not a PROCEDURE: ~s", procedure);
  // The arity of -1 lets a request without arguments reach frame_slot, which reports the missing
  // slot. The user's procedure is kept as held[0].
  Value service = make_procedure(symbol_name(symbol), -1, {procedure},
                                 [](std::span<const Value> held, std::span<const Value> arguments) -> Value {
    int slot = frame_slot(arguments, "RECEIVE-FRAME");
    std::shared_ptr<Connection> connection = get_in();
    if (!connection) runtime_error_message(ErrorKind::kOther, "RECEIVE-FRAME",
        "There is no connection to read a frame from");
    if (!receive_frame(connection->in(), slot))
      runtime_error_message(ErrorKind::kOther, "RECEIVE-FRAME", "The connection ended within a frame of " +
                                                 std::to_string(frame_transfer_bytes()) + " bytes");
    // The slot is filled by now, and its number is still the first argument the procedure gets.
    return call(held[0], arguments);
  });
  return define_service(symbol, service);
}

// The arity has to count the slot, since the handler receives it with the other arguments.
Value define_frame_service(std::string_view name, int arity, ProcedureFn handler) {
  return define_frame_service(intern(name), make_procedure(std::string(name), arity, std::move(handler)));
}

Value frame_invoke_on(const Value& server, const Value& symbol, const std::vector<Value>& arguments) {
  // Checked before anything is sent: after a request without its frame the server would wait for
  // bytes that do not come.
  int slot = frame_slot(std::span<const Value>(arguments.data(), arguments.size()), "FRAME-INVOKE-ON");
  Value invocation = invoke_on(server, symbol, arguments);
  const Value& port = server_output_port(server);
  SocketOStream& out = output_port_stream(port, "FRAME-INVOKE-ON");
  if (!send_frame(out, port_descriptor(port), slot))
    runtime_error(ErrorKind::kComputeServer, "FRAME-INVOKE-ON", "Compute server ~a:~s closed the connection: ~a",
                  server_hostname(server), server_port(server), Value(std::string(std::strerror(errno))));
  // The reply is still unread; `result` reads it when it is needed.
  return invocation;
}

Value frame_invoke(const Value& symbol, const std::vector<Value>& arguments) {
  // The server is chosen before the slot is checked, so even a request with a bad slot may first
  // wait for a busy server.
  return frame_invoke_on(idle_server("FRAME-INVOKE"), symbol, arguments);
}

}  // namespace marlib
