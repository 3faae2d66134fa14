/*
 * Keeps movies as numbered PNM files, one per frame, and turns MPEG files into such frames and
 * back by running outside programs as child processes. pnm_movie_frame_pathname sets the numbering
 * that the readers, the writers and the encoder's input ranges rely on. Each MPEG operation checks
 * its pathnames, makes a ScratchDirectory, fills it with frames and finishes its work before the
 * destructor removes the directory. File-wide globals also point at that directory, so an exit
 * handler can remove it when the destructor does not run.
 */
#include "images/frame_files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/derived_names.h"
#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "images/pnm.h"
#include "core/strings.h"

namespace caldrakit {

namespace {

void refuse_dash(const std::string& pathname) {
  if (pathname == "-") panic("Invalid pathname");
}

// An MPEG pathname that goes into the parameter file.
std::string output_mpeg_pathname(const std::string& pathname) {
  refuse_dash(pathname);
  std::string path = default_extension(pathname, "Mpeg1");
  if (path.find('\n') != std::string::npos) panic("Invalid pathname");
  return path;
}

// The private scratch directory of one call, removed with what it holds
// when the call is done.
// One exists at a time; an exit on the way (a panic) removes it too.
std::string* open_scratch_directory = nullptr;
pid_t scratch_directory_owner = 0;  // a child made by fork leaves it alone

// Called by the destructor and as an exit handler; a null pointer means no directory is open. The
// error_code overload keeps a failed removal from throwing out of either.
void remove_open_scratch_directory() {
  if (!open_scratch_directory || ::getpid() != scratch_directory_owner) return;
  std::error_code e;
  std::filesystem::remove_all(*open_scratch_directory, e);
}

class ScratchDirectory {
 public:
  ScratchDirectory() {
    // mkdtemp replaces the X's in place, so it needs a writable string, and dir_ takes the name
    // afterwards.
    std::string pattern = tmp("Caldrakit-XXXXXX");
    if (!::mkdtemp(pattern.data())) system_failure("mkdtemp of a scratch directory failed");
    dir_ = pattern;
    // A function-local static is initialised once, so the handler is registered a single time
    // however many directories the process makes.
    static const bool removed_at_exit = std::atexit(remove_open_scratch_directory) == 0;
    (void)removed_at_exit;
    open_scratch_directory = &dir_;
    scratch_directory_owner = ::getpid();
  }
  ~ScratchDirectory() {
    // Removal comes first: it does nothing once the pointer is null.
    remove_open_scratch_directory();
    open_scratch_directory = nullptr;
  }
  // A copy would remove the directory while the first object still uses it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Runs the program with the arguments (found on PATH), in `dir` when one is
// given, standard output to /dev/null when asked; true when it exited with
// status 0.
bool run(const std::vector<std::string>& argv, const std::string& dir, bool quiet) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Pending output goes out first, so it precedes whatever the program prints.
  flush_stdout();
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The child leaves by _exit, which skips the exit handlers and the stdio buffers inherited
    // from the parent. 126 and 127 are nonzero, so the parent sees a failed start as false.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    if (quiet) {
      int null = ::open("/dev/null", O_WRONLY);
      if (null < 0 || ::dup2(null, 1) < 0) ::_exit(126);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  // A program killed by a signal has no exit status and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Copies the file byte for byte; a file that cannot be read is the
// run-time error of opening it.
void copy_file(const std::string& from, const std::string& to) {
  std::FILE* in = open_input_file(from);
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    runtime_error_message(ErrorKind::kFile, "FILENAME->FILE", std::string(std::strerror(errno)) + ": \"" + to + "\"");
  }
  char buffer[1 << 16];
  std::size_t n;
  bool ok = true;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = ok && std::fwrite(buffer, 1, n, out) == n;
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  ok = ok && !std::ferror(in);
  std::fclose(in);
  // fclose stands on the left so that it runs even after a failure. It also writes out the last
  // buffered bytes, so its own result counts.
  ok = std::fclose(out) == 0 && ok;
  if (!ok) runtime_error_message(ErrorKind::kFile, "WRITE-CHAR",
      std::string(std::strerror(errno ? errno : EIO)) + ": \"" + to + "\"");
}

// Copies the MPEG input into the scratch directory and decodes it there.
void decode_into(const ScratchDirectory& scratch, const std::string& input) {
  copy_file(default_extension(input, "Mpeg1"), scratch.path("Caldrakit.mpg"));
  if (!run({"mpeg_play", "-quality", "on", "-dither", "ppm", "-quiet", "Caldrakit.mpg"}, scratch.dir(), false))
    panic("mpeg_play failed");
}

void encode(const ScratchDirectory& scratch, const std::string& output, const std::string& input_line) {
  std::string parameters = scratch.path("Caldrakit.param");
  std::string text = mpeg_parameter_file(output, scratch.dir(), input_line);
  write_file_atomically(parameters, [&](OStream& out) {
    for (char c : text) out.put(c);
  });
  // Runs in the caller's directory, not the scratch one, so a relative OUTPUT pathname means the
  // same file to the encoder and to the check after it.
  if (!run({"mpeg_encode", parameters}, "", true) || !can_open_file_for_input_p(output))
    panic("mpeg_encode failed");
}

}  // namespace

std::string padded_frame_number(long n) {
  // 7 gives "00007", 123 gives "00123", and 12345 gets no zeros.
  const char* pad = n < 10 ? "0000" : n < 100 ? "000" : n < 1000 ? "00" : n < 10000 ? "0" : "";
  return pad + std::to_string(n);
}

std::string pnm_movie_frame_pathname(const std::string& pathname, int i) {
  refuse_dash(pathname);
  if (!has_extension_p(pathname)) panic("No extension");
  std::string last = strip_directory(pathname);
  // Searched in the last component, so that a dot in a directory name is not taken for the
  // extension's: "m.d/clip.ppm" with i = 0 gives "m.d/clip_00001.ppm".
  std::string ext = last.substr(last.rfind('.') + 1);
  return derived_pathname(strip_extension(pathname), caldrakit::concat("_", padded_frame_number(long(i) + 1)), ext);
}

int pnm_movie_length(const std::string& pathname) {
  // Counting stops at the first gap: with files 00001, 00002 and 00004 present the length is 2.
  int i = 0;
  while (can_open_file_for_input_p(pnm_movie_frame_pathname(pathname, i))) ++i;
  return i;
}

std::vector<Image> read_pnm_movie(const std::string& pathname) {
  int n = pnm_movie_length(pathname);
  std::vector<Image> movie;
  movie.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) movie.push_back(read_pnm(pnm_movie_frame_pathname(pathname, i)));
  return movie;
}

void write_pnm_movie(const std::vector<Image>& movie, const std::string& pathname) {
  for (std::size_t i = 0; i < movie.size(); ++i) write_pnm(movie[i], pnm_movie_frame_pathname(pathname, int(i)));
}

void write_pnm_movie(const Value& movie, const std::string& pathname) {
  if (!vector_p(movie)) fuck_up();
  for (std::size_t i = 0; i < vector_length(movie); ++i)
    write_pnm(vector_ref(movie, std::int64_t(i)), pnm_movie_frame_pathname(pathname, int(i)));
}

std::string mpeg_parameter_file(const std::string& output, const std::string& input_dir, const std::string& input) {
  return "PATTERN          IBBPBBPBBPBBPBBP\n"
         "OUTPUT           " + output + "\n"
         "BASE_FILE_FORMAT PNM\n"
         "INPUT_CONVERT    *\n"
         "GOP_SIZE         16\n"
         "SLICES_PER_FRAME 1\n"
         "INPUT_DIR        " + input_dir + "\n"
         "INPUT\n" +
         input + "\n"
         "END_INPUT\n"
         "PIXEL            HALF\n"
         "RANGE            10\n"
         "PSEARCH_ALG      LOGARITHMIC\n"
         "BSEARCH_ALG      CROSS2\n"
         "IQSCALE          8\n"
         "PQSCALE          10\n"
         "BQSCALE          25\n"
         "REFERENCE_FRAME  ORIGINAL\n"
         "BIT_RATE         1000000\n"
         "BUFFER_SIZE      327680\n"
         "FRAME_RATE       30\n"
         "FORCE_ENCODE_LAST_FRAME\n";
}

std::vector<Ppm> read_mpeg(const std::string& pathname) {
  refuse_dash(pathname);
  ScratchDirectory scratch;
  decode_into(scratch, pathname);
  std::vector<Ppm> movie;
  // The frames are read into memory while `scratch` still exists. If the decoder left no frames,
  // the result is an empty movie.
  for (Image& frame : read_pnm_movie(scratch.path("Caldrakit.ppm"))) {
    if (!std::holds_alternative<Ppm>(frame)) panic("mpeg_play failed");
    movie.push_back(std::get<Ppm>(std::move(frame)));
  }
  return movie;
}

void write_mpeg(const std::vector<Image>& movie, const std::string& pathname) {
  // Worked out before the directory is made, so a refused name leaves nothing to remove.
  std::string output = output_mpeg_pathname(pathname);
  ScratchDirectory scratch;
  write_pnm_movie(movie, scratch.path("Caldrakit.pnm"));
  encode(scratch, output, "Caldrakit_*.pnm [00001-" + padded_frame_number(long(movie.size())) + "]");
}

void clip_mpeg(const std::string& input, const std::string& output, int first, int last) {
  refuse_dash(input);
  std::string out = output_mpeg_pathname(output);
  ScratchDirectory scratch;
  // Decodes the whole input, then lets the encoder pick its frames straight from the decoded
  // files: first = 0 and last = 9 become "[00001-00010]". The input has been copied by the time
  // the output is written, so both may name one file.
  decode_into(scratch, input);
  encode(scratch, out,
         "Caldrakit_*.ppm [" + padded_frame_number(long(first) + 1) + "-" + padded_frame_number(long(last) + 1) + "]");
}

}  // namespace caldrakit
