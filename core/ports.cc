#include "core/ports.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/files.h"

namespace caldrakit {

namespace {

[[noreturn]] void write_error(const std::string& pathname, int err) {
  runtime_error_message(ErrorKind::kFile, "WRITE-CHAR",
      std::string(std::strerror(err ? err : EIO)) + ": " + write_to_string(Value(pathname)));
}

// The text stream of an output port: every failure names the file.
class PortOStream : public FileOStream {
 public:
  PortOStream(std::FILE* f, std::string pathname) : FileOStream(f), pathname_(std::move(pathname)) {}
  void flush() override {
    errno = 0;
    if (std::fflush(file()) != 0 || std::ferror(file())) write_error(pathname_, errno);
  }

 protected:
  void put_raw(char c) override {
    errno = 0;
    if (std::fputc(static_cast<unsigned char>(c), file()) == EOF) write_error(pathname_, errno);
  }

 private:
  std::string pathname_;
};

struct FilePort : Opaque {
  bool input = false;
  bool open = false;
  std::string pathname;
  // Input: the file and its stream ("-": standard input, never closed here).
  std::FILE* in = nullptr;
  std::unique_ptr<FileIStream> own_istream;
  IStream* istream = nullptr;
  // Input over another stream: what keeps it, and its own readiness and close.
  std::shared_ptr<void> owner;
  std::function<bool()> ready;
  std::function<void()> on_close;
  // Output: the scratch file replacing the target ("-": standard output).
  ReplacingFile replacing;
  std::unique_ptr<PortOStream> own_ostream;
  OStream* ostream = nullptr;
  std::FILE* out = nullptr;

  ~FilePort() override {
    if (!open) return;
    if (in && own_istream) std::fclose(in);
    if (on_close) on_close();
    // An output port never closed leaves its target as it was (ReplacingFile
    // removes the scratch file).
  }
};

FilePort* file_port(const Value& v) {
  if (!v.is(Type::Opaque)) return nullptr;
  return dynamic_cast<FilePort*>(static_cast<Opaque*>(v.object()));
}

FilePort& open_port(const Value& v, bool input, std::string_view op) {
  FilePort* p = file_port(v);
  if (!p || p->input != input || !p->open)
    runtime_error(op, input ? "Argument is not an open INPUT-PORT: ~s" : "Argument is not an open OUTPUT-PORT: ~s", v);
  return *p;
}

FilePort* port_of_kind(const Value& v, bool input, std::string_view op) {
  FilePort* p = file_port(v);
  if (!p || p->input != input)
    runtime_error(op, input ? "Argument is not an INPUT-PORT: ~s" : "Argument is not an OUTPUT-PORT: ~s", v);
  return p;
}

}  // namespace

Value open_input_file_port(const std::string& pathname) {
  auto* p = new FilePort;
  Value port = Value::adopt(p);
  p->input = true;
  p->pathname = pathname;
  if (pathname == "-") {
    p->in = stdin;
    p->istream = &standard_input();
  } else {
    p->in = open_input_file(pathname);
    p->own_istream = std::make_unique<FileIStream>(p->in);
    p->istream = p->own_istream.get();
  }
  p->open = true;
  return port;
}

Value make_input_port(InputSource source) {
  auto* p = new FilePort;
  Value port = Value::adopt(p);
  p->input = true;
  p->istream = source.stream;
  p->owner = std::move(source.owner);
  p->ready = std::move(source.ready);
  p->on_close = std::move(source.close);
  p->open = true;
  return port;
}

Value open_output_file_port(const std::string& pathname) {
  auto* p = new FilePort;
  Value port = Value::adopt(p);
  p->pathname = pathname;
  if (pathname == "-") {
    p->out = stdout;
    p->ostream = &standard_output();
  } else {
    if (int e = p->replacing.open(pathname))
      runtime_error_message(ErrorKind::kFile, "FILENAME->FILE",
          std::string(std::strerror(e)) + ": " + write_to_string(Value(pathname)));
    p->out = p->replacing.file();
    p->own_ostream = std::make_unique<PortOStream>(p->out, pathname);
    p->ostream = p->own_ostream.get();
  }
  p->open = true;
  return port;
}

bool input_port_p(const Value& v) {
  FilePort* p = file_port(v);
  return p && p->input;
}

bool output_port_p(const Value& v) {
  FilePort* p = file_port(v);
  return p && !p->input;
}

IStream& input_port_stream(const Value& port, std::string_view op) { return *open_port(port, true, op).istream; }

OStream& output_port_stream(const Value& port, std::string_view op) { return *open_port(port, false, op).ostream; }

std::FILE* output_port_file(const Value& port, std::string_view op) { return open_port(port, false, op).out; }

std::FILE* input_port_file(const Value& port, std::string_view op) {
  FilePort& p = open_port(port, true, op);
  if (!p.in) runtime_error(op, "Argument is not an INPUT-PORT of a file: ~s", port);
  return p.in;
}

void close_input_port(const Value& port, std::string_view op) {
  FilePort* p = port_of_kind(port, true, op);
  if (!p->open) return;
  p->open = false;
  if (p->own_istream) std::fclose(p->in);
  p->in = nullptr;
  p->istream = nullptr;
  p->own_istream.reset();
  if (p->on_close) std::exchange(p->on_close, nullptr)();
  p->ready = nullptr;
  p->owner.reset();
}

void close_output_port(const Value& port, std::string_view op) {
  FilePort* p = port_of_kind(port, false, op);
  if (!p->open) return;
  p->open = false;
  if (!p->own_ostream) {
    p->ostream->flush();
    return;
  }
  // Raw bytes go to the file without the text stream's checks: a failure
  // among them shows in the file's error flag.
  errno = 0;
  if (std::ferror(p->out) || std::fflush(p->out) != 0) {
    int e = errno;
    p->replacing.abandon();
    write_error(p->pathname, e);
  }
  p->replacing.commit(p->pathname);
}

void abandon_output_port(const Value& port) {
  FilePort* p = file_port(port);
  if (!p || p->input || !p->open) return;
  p->open = false;
  if (p->own_ostream) p->replacing.abandon();
}

namespace {

// Whether a character of a file can be read at once: one is buffered, the
// file is at its end, or its descriptor is readable now.
bool file_ready(std::FILE* f) {
#if defined(__GLIBC__)
  if (f->_IO_read_ptr < f->_IO_read_end) return true;
#endif
  if (std::feof(f)) return true;
  // A zero timeout; poll rather than select, which cannot take a descriptor
  // past FD_SETSIZE.  The end of the input and a hang-up count as ready.
  pollfd fd{fileno(f), POLLIN, 0};
  int r;
  do {
    r = ::poll(&fd, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

InputReady standard_input_ready_in_place = nullptr;

}  // namespace

bool char_ready_p(const Value& port, std::string_view op) {
  FilePort& p = open_port(port, true, op);
  if (p.istream->has_lookahead()) return true;
  if (!p.in) return p.ready ? p.ready() : true;
  return file_ready(p.in);
}

bool standard_input_ready() {
  IStream& s = standard_input();
  if (s.has_lookahead()) return true;
  if (auto* f = dynamic_cast<FileIStream*>(&s); f && f->file() == stdin) return file_ready(stdin);
  return standard_input_ready_in_place ? standard_input_ready_in_place() : true;
}

InputReady set_standard_input_ready(InputReady ready) { return std::exchange(standard_input_ready_in_place, ready); }

}  // namespace caldrakit
