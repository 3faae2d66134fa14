// Ports of the run time over files.  An input port reads a file a
// character (a byte) at a time, for the reader, read-line and the byte-order
// readers alike; an output port writes one, the text writers and the
// byte-order writers alike.  Both are binary: no byte is translated.
//
// An output port follows the rule of every writer of the library: the bytes
// go to a scratch file beside the target, which replaces the target when
// the port is closed and every write and the close have succeeded.  An
// output port that is never closed (dropped, or left open when the program
// ends) leaves the target as it was.  The pathname "-" is standard input or
// standard output, written in place and flushed at the close.
//
// Failures: a file that cannot be opened is the run-time error of
// FILENAME->FILE with the system's message and the pathname; a failed write
// or close that of WRITE-CHAR, naming the file; a port argument that is not
// an open port of the kind wanted is the run-time error of the operation,
// "Argument is not an open INPUT-PORT: ~s" (or OUTPUT-PORT).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/printer.h"
#include "core/reader.h"
#include "core/value.h"

namespace caldrakit {

Value open_input_file_port(const std::string& pathname);
Value open_output_file_port(const std::string& pathname);

// An input port over a stream that another part of the library reads from
// (the body of a URL's response on its connection): `stream` stays valid
// while `owner` lives, which the port holds until it is closed or dropped;
// `ready` answers char-ready? without blocking; `close` runs once, when the
// port is closed or dropped open.  Such a port has no file under it.
struct InputSource {
  IStream* stream = nullptr;
  std::shared_ptr<void> owner;
  std::function<bool()> ready;
  std::function<void()> close;
};
Value make_input_port(InputSource source);

bool input_port_p(const Value& v);   // an input port, open or closed
bool output_port_p(const Value& v);  // an output port, open or closed

// The stream of an open port; otherwise the run-time error of `op`.
IStream& input_port_stream(const Value& port, std::string_view op);
OStream& output_port_stream(const Value& port, std::string_view op);
// The file under an open output port, for writers of raw bytes, and under
// an open input port (for its length); an input port over another stream
// has none ("Argument is not an INPUT-PORT of a file: ~s").
std::FILE* output_port_file(const Value& port, std::string_view op);
std::FILE* input_port_file(const Value& port, std::string_view op);

// Closing: an input port closes its file; an output port puts its file in
// place (above).  Closing a closed port does nothing; a port of the other
// kind is the run-time error of `op`.
void close_input_port(const Value& port, std::string_view op = "CLOSE-INPUT-PORT");
void close_output_port(const Value& port, std::string_view op = "CLOSE-OUTPUT-PORT");

// An output port whose writer failed: closed without replacing its target.
void abandon_output_port(const Value& port);

// char-ready?: true when a character can be read at once without waiting:
// one is buffered, or the file's descriptor is readable now (a poll with a
// zero timeout), which also holds at the end of the file.  Never blocks.
bool char_ready_p(const Value& port, std::string_view op = "CHAR-READY?");

// The same of the stream that read takes without a port (standard_input()):
// of stdin, as of a file; of a reader of standard input of its own that
// has put itself in stdin's place, as the function it has given says.
bool standard_input_ready();
// Sets that function; returns the one it replaces (nullptr: none).
using InputReady = bool (*)();
InputReady set_standard_input_ready(InputReady ready);

}  // namespace caldrakit
