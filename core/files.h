// Text-line files, value files and pathnames.  The pathname "-" stands for
// standard input or standard output; operations that take a pathname apart
// refuse it with "Invalid pathname".
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/printer.h"
#include "core/reader.h"
#include "core/value.h"

namespace caldrakit {

Value read_line(IStream& s = standard_input());  // a string or the end-of-file value
Value read_file(const std::string& pathname);     // list of strings
std::vector<std::string> read_file_lines(const std::string& pathname);
Value write_file(const Value& lines, const std::string& pathname);  // returns #F
Value read_object_from_file(const std::string& pathname);
void write_object_to_file(const Value& v, const std::string& pathname);

bool has_directory_p(const std::string& pathname);
std::string directory(const std::string& pathname);
std::string strip_directory(const std::string& pathname);
bool has_extension_p(const std::string& pathname);
std::string extension(const std::string& pathname);
std::string strip_extension(const std::string& pathname);
std::string default_extension(const std::string& pathname, const std::string& ext);
std::string replace_extension(const std::string& pathname, const std::string& ext);
// The bare name of a pathname: repeatedly removes the extension, else the
// directory, else (with digits) a trailing decimal digit, else a final "-"
// and the first of the suffixes that ends the name.  A name of digits only
// strips to the empty string.
std::string strip(const std::string& pathname, const std::vector<std::string>& suffixes, bool digits);
std::string tmp(const std::string& name);
bool can_open_file_for_input_p(const std::string& pathname);

// Opens a file for reading; failure is the run-time error of FILENAME->FILE
// with the system's error text and the pathname.
std::FILE* open_input_file(const std::string& pathname);

namespace detail {
class ScratchFile;
}

// A file being written in place of a pathname, put there whole by commit():
// the rules of write_file_atomically below, for writers that hold the file
// open across calls (a video file written frame by frame).  Destroying it, or
// abandon(), before commit() leaves the target as it was.
class ReplacingFile {
 public:
  ReplacingFile();
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // 0, or the errno of the failure; a real pathname, not "-".
  int open(const std::string& pathname);
  std::FILE* file() const { return file_; }
  // Closes the file and puts it in place: a failed close is the run-time
  // error of WRITE-CHAR, a failed rename that of FILENAME->FILE.
  void commit(const std::string& pathname);
  // Closes the file and removes what would have replaced the target.
  void abandon();

 private:
  std::FILE* file_ = nullptr;
  std::string target_;
  std::unique_ptr<detail::ScratchFile> scratch_;
};

// Writes a file completely or not at all: the writer fills a scratch file
// with a short hidden name beside the target, which is renamed into place
// once every write and the close have succeeded.  The new file keeps the
// mode of the one it replaces (a new one gets 0666 less the umask); a
// symbolic link is followed, and the file it names is rewritten beside
// itself; a target that is not a regular file (a device, a fifo) is written
// where it is.  An exit or SIGHUP, SIGINT or SIGTERM during the writing leaves no
// scratch file behind.  "-" writes straight to standard output, flushed.
// A failed write, flush or close is the run-time error of WRITE-CHAR, a
// file that cannot be made or replaced that of FILENAME->FILE, each naming
// the file; the target is left as it was.
void write_file_atomically(const std::string& pathname, const std::function<void(OStream&)>& writer);

// Why a file of data that a program reads or writes cannot be the existing
// file of this mode (st_mode, links followed), or nullptr for a regular
// file: "Is a directory", or "Not a regular file" for a FIFO, a device or a
// socket, which would hold the program for ever or feed it without end.
const char* data_file_refusal(unsigned mode);

// Why write_file_atomically would not write a file of data in place of
// `pathname`, found before anything is written, or "" when it would: what
// the name leads to is no regular file (data_file_refusal), cannot be
// reached (the system's error text), or no file can be made beside it (a
// scratch file is made there, and removed).  "-" is always written.
std::string output_file_refusal(const std::string& pathname);

// A write that a writer made to the file under `out` (a stream of
// write_file_atomically, or standard output) failed with the system's error
// err: the run-time error of WRITE-CHAR, naming the file as the stream's own
// failures name it.
[[noreturn]] void write_failed(OStream& out, int err);

}  // namespace caldrakit
