// How a command of the interactive program refuses, and the scopes within
// which a kind of run-time error abandons the command instead of ending the
// program.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "ostrel/analysis.h"

namespace ostrel {

// A message, then the toolkit's abort.
[[noreturn]] void refuse(const std::string& message_text);
// Aborts with "Can only do this in movie, polygons, or movie-and-polygons
// mode" outside the movie modes.
void require_movie_mode();
// The captured movie; aborts with "You need to capture first" without one.
const recognition::Movie& require_movie(const Analysis& analysis);

// While it lives, the run-time errors of one kind are shown as the message
// of a refusal, and any other error goes on as before.
class ErrorsShown {
 public:
  explicit ErrorsShown(caldrakit::ErrorKind kind);
  ~ErrorsShown();
  ErrorsShown(const ErrorsShown&) = delete;
  ErrorsShown& operator=(const ErrorsShown&) = delete;

 private:
  static void shown(std::string_view op, std::string_view text);

  caldrakit::ErrorKind kind_;
  caldrakit::RuntimeErrorHandler previous_;
  ErrorsShown* outer_;
};

// Within a command that writes files: while it lives, a file that cannot
// be made or put in place (a directory that does not exist, a name that is
// a directory, no permission, a read-only file system), or whose writing
// fails on the way (a full disk, the file-size limit), is the user's
// error: the system's error text and the file's name are shown and the
// command is abandoned, the files written whole before it and the movie
// and calibration kept, the file that failed not written at all.  The
// captured movie cannot be captured again, so no failed write of it ends
// the program.
class FileNameErrorsShown : public ErrorsShown {
 public:
  FileNameErrorsShown() : ErrorsShown(caldrakit::ErrorKind::kFile) {}
};

// Within a command that uses the compute servers: a server that fails (it
// closed its connection, its reply passed a bound or came malformed) has
// been taken out of the servers by the client; the command is abandoned
// with its message, the movie and what the earlier commands made are
// kept, and the next command uses the other servers, or this machine when
// none is left.
class ServerErrorsShown : public ErrorsShown {
 public:
  ServerErrorsShown() : ErrorsShown(caldrakit::ErrorKind::kComputeServer) {}
};

}  // namespace ostrel
