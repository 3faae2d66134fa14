// Frame services: requests that carry one frame of the frame store after
// them.  The client writes the request, flushes it and sends the slot named
// by the request's first argument as raw bytes (capture/frame_transfer.h);
// the server's frame service reads those bytes into the same slot of its
// own frame store, then runs.  Both sides need a frame store of the same
// geometry.
#pragma once

#include <string_view>
#include <vector>

#include "core/value.h"

namespace marlib {

using caldrakit::Value;

// Registers under `symbol` a service of any number of arguments that reads
// one frame from the current connection into the slot its first argument
// names, then applies `procedure` to all the arguments.  A first argument
// that is no slot of the store, or a connection that ends within the frame,
// ends the server with a run-time error (status 1).
Value define_frame_service(const Value& symbol, const Value& procedure);
// The same for a procedure made from a C++ handler taking `arity`
// arguments (-1: any number).
Value define_frame_service(std::string_view name, int arity, caldrakit::ProcedureFn handler);

// As invoke_on, then the frame of the slot named by the first argument
// after the request.  The slot is checked before anything is sent.
Value frame_invoke_on(const Value& server, const Value& symbol, const std::vector<Value>& arguments);
// As invoke's choice of server, then frame_invoke_on.
Value frame_invoke(const Value& symbol, const std::vector<Value>& arguments);

}  // namespace marlib
