// Ports over files in the console, as a script uses them: the byte-order
// writers checked against the bytes on disk as od shows them, the readers
// on files of known bytes (the end of the file at a group's first byte, a
// file ending inside a group, the "unimplemented" readers), the writers'
// argument checks, the text operations on ports, and the file of an output
// port appearing whole at its close or not at all.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "language/test/run_console.h"

namespace caldrakit {
namespace {

// A script run quietly, no header, no prompt.
Transcript run_script(const std::string& forms) { return run_caldrakit({"-q", "-nh", "-np"}, forms); }

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// The bytes of a file as od prints them in hexadecimal, one space between.
std::string od_bytes(const std::string& path) {
  std::string out = temp_path("od-out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words = {"od", "-An", "-v", "-tx1", path};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  int status = -1;
  if (posix_spawnp(&pid, "od", &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(status, 0) << "od " << path;
  std::istringstream words_out(slurp(out));
  std::remove(out.c_str());
  std::string word, joined;
  while (words_out >> word) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

void write_bytes(const std::string& path, const std::vector<int>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  for (int b : bytes) f.put(static_cast<char>(b));
}

// A string as the console's reader takes it.
std::string text_of(const std::string& s) { return "\"" + s + "\""; }

TEST(BytePorts, WritersPutTheLowBitsInTheirByteOrder) {
  struct Case {
    const char* writer;
    const char* x;
    const char* bytes;  // as od -tx1 shows them
  };
  const Case cases[] = {
      {"write-little-endian-double-byte", "258", "02 01"},
      {"write-big-endian-double-byte", "258", "01 02"},
      {"write-little-endian-double-byte", "-2", "fe ff"},
      {"write-big-endian-double-byte", "-32768", "80 00"},
      {"write-big-endian-double-byte", "65537", "00 01"},  // no range check: the low 16 bits
      {"write-little-endian-quad-byte", "27162", "1a 6a 00 00"},
      {"write-big-endian-quad-byte", "27162", "00 00 6a 1a"},
      {"write-big-endian-quad-byte", "-1", "ff ff ff ff"},
      {"write-little-endian-quad-byte", "-536870912", "00 00 00 e0"},
      {"write-big-endian-quad-byte", "536870911", "1f ff ff ff"},
  };
  std::string path = temp_path("written.bin");
  for (const Case& c : cases) {
    std::remove(path.c_str());
    std::string form = std::string("(call-with-output-file ") + text_of(path) + " (lambda (p) (" + c.writer + " " +
                       c.x + " p) 'done))\n";
    Transcript t = run_script(form);
    EXPECT_EQ(t.out, "DONE\n") << c.writer << " " << c.x;
    EXPECT_EQ(t.err, "") << c.writer << " " << c.x;
    EXPECT_EQ(t.status, 0) << c.writer << " " << c.x;
    EXPECT_EQ(od_bytes(path), c.bytes) << c.writer << " " << c.x;
  }
  // Several groups one after the other, in the order written.
  Transcript t = run_script("(define p (open-output-file " + text_of(path) +
                            "))\n(write-big-endian-double-byte 1 p)\n(write-little-endian-quad-byte 2 p)\n"
                            "(write-little-endian-double-byte 3 p)\n(close-output-port p)\n");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(od_bytes(path), "00 01 02 00 00 00 03 00");
  std::remove(path.c_str());
}

TEST(BytePorts, ReadersTakeTheirGroupsInTheirByteOrder) {
  struct Case {
    std::vector<int> bytes;
    const char* reader;
    const char* value;  // as write prints it
  };
  const Case cases[] = {
      {{0xfe, 0xff}, "read-unsigned-little-endian-double-byte", "65534"},
      {{0xff, 0xff}, "read-unsigned-big-endian-double-byte", "65535"},
      {{0xfe, 0xff}, "read-signed-little-endian-double-byte", "-2"},
      {{0xfe, 0xff}, "read-unsigned-big-endian-double-byte", "65279"},
      {{0xfe, 0xff}, "read-signed-big-endian-double-byte", "-257"},
      {{0x80, 0x00}, "read-signed-big-endian-double-byte", "-32768"},
      {{0x7f, 0xff}, "read-signed-big-endian-double-byte", "32767"},
      {{0xff, 0x7f}, "read-signed-little-endian-double-byte", "32767"},
      {{0x01, 0x02, 0x03, 0x04}, "read-unsigned-little-endian-quad-byte", "67305985"},
      {{0x01, 0x02, 0x03, 0x04}, "read-unsigned-big-endian-quad-byte", "16909060"},
      {{0x1a, 0x6a, 0x00, 0x00}, "read-unsigned-little-endian-quad-byte", "27162"},
  };
  std::string path = temp_path("bytes.bin");
  for (const Case& c : cases) {
    write_bytes(path, c.bytes);
    Transcript t = run_script("(call-with-input-file " + text_of(path) + " (lambda (p) (list (" + c.reader +
                              " p) (eof-object? (" + c.reader + " p)))))\n");
    EXPECT_EQ(t.out, std::string("(") + c.value + " #T)\n") << c.reader;
    EXPECT_EQ(t.err, "") << c.reader;
    EXPECT_EQ(t.status, 0) << c.reader;
  }
  // The length of the file under a port, which leaves the port where it was.
  write_bytes(path, {0x01, 0x00, 0x02, 0x00, 0xff});
  Transcript length = run_script("(call-with-input-file " + text_of(path) +
                                 " (lambda (p) (list (c-file-length p) (read-unsigned-little-endian-double-byte p)"
                                 " (c-file-length p) (read-unsigned-little-endian-double-byte p))))\n");
  EXPECT_EQ(length.out, "(5 1 5 2)\n");
  EXPECT_EQ(length.status, 0);
  // A file of several groups read to its end.
  write_bytes(path, {0x01, 0x00, 0x02, 0x00, 0xff, 0xff});
  Transcript t = run_script("(define p (open-input-file " + text_of(path) +
                            "))\n(let loop ((acc '())) (let ((x (read-signed-little-endian-double-byte p)))"
                            " (if (eof-object? x) (reverse acc) (loop (cons x acc)))))\n(close-input-port p)\n");
  EXPECT_EQ(t.out, "(1 2 -1)\n");
  EXPECT_EQ(t.status, 0);
  std::remove(path.c_str());
}

const char* const kReaders[] = {
    "read-unsigned-little-endian-double-byte", "read-unsigned-big-endian-double-byte",
    "read-signed-little-endian-double-byte",   "read-signed-big-endian-double-byte",
    "read-unsigned-little-endian-quad-byte",   "read-unsigned-big-endian-quad-byte",
    "read-signed-little-endian-quad-byte",     "read-signed-big-endian-quad-byte",
};

bool quad_reader(const std::string& name) { return name.find("quad") != std::string::npos; }

// The end of the file at the first byte of a group is the end-of-file
// value; inside a group it is the panic "File is corrupt".
TEST(BytePorts, TheEndOfTheFileBeforeAndInsideAGroup) {
  std::string path = temp_path("short.bin");
  for (const char* reader : kReaders) {
    write_bytes(path, {});
    Transcript t = run_script("(call-with-input-file " + text_of(path) + " (lambda (p) (eof-object? (" + reader +
                              " p))))\n");
    EXPECT_EQ(t.out, "#T\n") << reader;
    EXPECT_EQ(t.status, 0) << reader;

    // One byte short of a group, after a whole group for the double bytes.
    write_bytes(path, {1, 2, 3});
    std::string form = quad_reader(reader)
                           ? "(call-with-input-file " + text_of(path) + " (lambda (p) (" + reader + " p)))\n"
                           : "(call-with-input-file " + text_of(path) + " (lambda (p) (display (" + reader +
                                 " p)) (" + reader + " p)))\n";
    t = run_script(form);
    EXPECT_EQ(first_line(t.err), "caldrakit: File is corrupt") << reader;
    EXPECT_EQ(t.status, 255) << reader;
    if (!quad_reader(reader)) {
      EXPECT_NE(t.out, "") << reader << " read its first group";
    }
  }
  std::remove(path.c_str());
}

TEST(BytePorts, TheSignedQuadByteOperationsAreUnimplemented) {
  std::string path = temp_path("quad.bin");
  write_bytes(path, {0, 0, 0x6a, 0x1a});
  const std::string forms[] = {
      "(call-with-input-file " + text_of(path) + " read-signed-little-endian-quad-byte)\n",
      "(call-with-input-file " + text_of(path) + " read-signed-big-endian-quad-byte)\n",
      "(quad-byte->signed-integer 0 0 106 26)\n",
  };
  for (const std::string& form : forms) {
    Transcript t = run_script(form);
    EXPECT_EQ(t.out, "") << form;
    EXPECT_EQ(first_line(t.err), "caldrakit: unimplemented") << form;
    EXPECT_EQ(t.status, 255) << form;
  }
  std::remove(path.c_str());
}

// A writer checks its integer first (a run-time error for a non-number, a
// panic for an inexact one), then its port; a script stopped by the error
// leaves the target as it was and no scratch file beside it.
TEST(BytePorts, WritersCheckTheirArguments) {
  std::filesystem::path dir = temp_path("writer-errors");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  std::string target = (dir / "out.bin").string();
  std::string input = (dir / "in.bin").string();
  write_bytes(input, {1, 2});
  struct Case {
    std::string form;
    const char* first_line;
    int status;
  };
  const Case cases[] = {
      {"(call-with-output-file " + text_of(target) + " (lambda (p) (write-big-endian-double-byte 1 p)"
       " (write-little-endian-double-byte 'two p)))\n",
       "***** WRITE-LITTLE-ENDIAN-DOUBLE-BYTE Argument is not a NUMBER: TWO", 1},
      {"(call-with-output-file " + text_of(target) + " (lambda (p) (write-big-endian-quad-byte 1.5 p)))\n",
       "caldrakit: OBJECT is not an exact integer", 255},
      {"(write-little-endian-quad-byte 'x 7)\n", "***** WRITE-LITTLE-ENDIAN-QUAD-BYTE Argument is not a NUMBER: X", 1},
      {"(write-big-endian-double-byte 1 7)\n",
       "***** WRITE-BIG-ENDIAN-DOUBLE-BYTE Argument is not an open OUTPUT-PORT: 7", 1},
      {"(write-big-endian-double-byte 1 (open-input-file " + text_of(input) + "))\n",
       "***** WRITE-BIG-ENDIAN-DOUBLE-BYTE Argument is not an open OUTPUT-PORT: #*??????*", 1},
      {"(define p (open-output-file " + text_of(target) + "))\n(close-output-port p)\n(write-big-endian-double-byte 1 p)\n",
       "***** WRITE-BIG-ENDIAN-DOUBLE-BYTE Argument is not an open OUTPUT-PORT: #*??????*", 1},
      {"(read-unsigned-big-endian-double-byte \"in.bin\")\n",
       "***** READ-UNSIGNED-BIG-ENDIAN-DOUBLE-BYTE Argument is not an open INPUT-PORT: \"in.bin\"", 1},
      {"(define p (open-input-file " + text_of(input) + "))\n(close-input-port p)\n(read-signed-big-endian-double-byte p)\n",
       "***** READ-SIGNED-BIG-ENDIAN-DOUBLE-BYTE Argument is not an open INPUT-PORT: #*??????*", 1},
  };
  for (const Case& c : cases) {
    write_bytes(target, {'o', 'l', 'd'});
    Transcript t = run_script(c.form);
    EXPECT_EQ(first_line(t.err), c.first_line) << c.form;
    EXPECT_EQ(t.status, c.status) << c.form;
    // A closed port's file was put in place (empty); otherwise the old one stays.
    bool closed_first = c.form.find("(close-output-port p)") != std::string::npos;
    EXPECT_EQ(slurp(target), closed_first ? "" : "old") << c.form;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.bin", "out.bin"})) << c.form;
  }
  std::filesystem::remove_all(dir);
}

// The run time's text operations on ports: write, display, newline and
// format to an output port; read and read-line from an input port.
TEST(FilePorts, TextGoesThroughPorts) {
  std::string path = temp_path("text.txt");
  Transcript t = run_script("(define p (open-output-file " + text_of(path) +
                            "))\n(write \"a b\" p)\n(display \"a b\" p)\n(newline p)\n"
                            "(format p \"~s and ~a~%\" 'x \"y\")\n(write '(1 2.5 #(c)) p)\n(close-output-port p)\n"
                            "(close-output-port p)\n");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.out, "#F\n");  // format's value, as for any destination but false
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(slurp(path), "\"a b\"a b\nX and y\n(1 2.5 #(C))");

  t = run_script("(define p (open-input-file " + text_of(path) +
                 "))\n(read p)\n(read-line p)\n(read-line p)\n(read p)\n(eof-object? (read p))\n"
                 "(eof-object? (read-line p))\n(close-input-port p)\n(close-input-port p)\n(eof-object? 5)\n");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.out, "\"a b\"\n\"a b\"\n\"X and y\"\n(1 2.5 #(C))\n#T\n#T\n#F\n");
  EXPECT_EQ(t.status, 0);

  // call-with-input-file gives the procedure's value and closes its port.
  t = run_script("(define kept #f)\n(call-with-input-file " + text_of(path) +
                 " (lambda (p) (set! kept p) (read p)))\n(read kept)\n");
  EXPECT_EQ(t.out, "\"a b\"\n");
  EXPECT_EQ(first_line(t.err), "***** READ Argument is not an open INPUT-PORT: #*??????*");
  EXPECT_EQ(t.status, 1);
  std::remove(path.c_str());
}

// The file of an output port appears at the close: until then the old file
// (or none) stays; a port never closed leaves it as it was.
TEST(FilePorts, AnOutputFileAppearsWholeAtItsClose) {
  std::string path = temp_path("replaced.txt");
  std::ofstream(path) << "old\n";
  Transcript t = run_script("(define p (open-output-file " + text_of(path) + "))\n(display \"new\" p)\n(read-file " +
                            text_of(path) + ")\n(close-output-port p)\n(read-file " + text_of(path) + ")\n");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.out, "(\"old\")\n(\"new\")\n");
  EXPECT_EQ(t.status, 0);

  t = run_script("(define p (open-output-file " + text_of(path) + "))\n(display \"lost\" p)\n");
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(slurp(path), "new");

  std::remove(path.c_str());
  t = run_script("(define p (open-output-file " + text_of(path) + "))\n(can-open-file-for-input? " + text_of(path) +
                 ")\n(close-output-port p)\n(can-open-file-for-input? " + text_of(path) + ")\n");
  EXPECT_EQ(t.out, "#F\n#T\n");
  std::remove(path.c_str());
}

TEST(FilePorts, BadPortsAndFilesAreErrors) {
  std::string missing = temp_path("no-such-file");
  std::string dir = temp_path("no-such-dir") + "/out";
  std::string existing = temp_path("exists.txt");
  std::ofstream(existing) << "x";
  struct Case {
    std::string form;
    const char* first_line;
  };
  const Case cases[] = {
      {"(open-input-file " + text_of(missing) + ")\n",
       "***** FILENAME->FILE No such file or directory: " },
      {"(open-output-file " + text_of(dir) + ")\n", "***** FILENAME->FILE No such file or directory: "},
      {"(close-input-port (open-output-file " + text_of(existing) + "))\n",
       "***** CLOSE-INPUT-PORT Argument is not an INPUT-PORT: #*??????*"},
      {"(close-output-port 3)\n", "***** CLOSE-OUTPUT-PORT Argument is not an OUTPUT-PORT: 3"},
      {"(write 1 (open-input-file " + text_of(existing) + "))\n",
       "***** WRITE Argument is not an open OUTPUT-PORT: #*??????*"},
      {"(read 'p)\n", "***** READ Argument is not an open INPUT-PORT: P"},
      {"(char-ready? 1)\n", "***** CHAR-READY? Argument is not an open INPUT-PORT: 1"},
      {"(call-with-input-file " + text_of(existing) + " 5)\n",
       "***** CALL-WITH-INPUT-FILE Argument is not a PROCEDURE: 5"},
  };
  for (const Case& c : cases) {
    Transcript t = run_script(c.form);
    EXPECT_EQ(first_line(t.err).substr(0, std::string(c.first_line).size()), c.first_line) << c.form;
    EXPECT_EQ(t.status, 1) << c.form;
  }
  std::remove(existing.c_str());
}

// char-ready? never waits: a file is ready to its end; a fifo is ready
// while it holds bytes, in the port's buffer or not yet read.
TEST(FilePorts, CharReadyNeverWaits) {
  std::string file = temp_path("ready.txt");
  std::ofstream(file) << "ab\n";
  Transcript t = run_script("(define p (open-input-file " + text_of(file) +
                            "))\n(list (char-ready? p) (read-line p) (char-ready? p) (eof-object? (read-line p))"
                            " (char-ready? p))\n");
  EXPECT_EQ(t.out, "(#T \"ab\" #T #T #T)\n");
  EXPECT_EQ(t.status, 0);
  std::remove(file.c_str());

  struct Case {
    const char* bytes;  // in the fifo before the script runs; its writer stays open
    const char* out;
  };
  const Case cases[] = {
      {"", "(#F)\n"},
      {"ab\n", "(#T \"ab\" #F)\n"},
      {"ab\ncd\n", "(#T \"ab\" #T)\n"},
  };
  std::string fifo = temp_path("ready.fifo");
  for (const Case& c : cases) {
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Read and write: the console's open of the fifo finds a writer at once.
    int fd = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::string bytes = c.bytes;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    std::string form = bytes.empty() ? "(list (char-ready? p))\n" : "(list (char-ready? p) (read-line p) (char-ready? p))\n";
    t = run_script("(define p (open-input-file " + text_of(fifo) + "))\n" + form);
    EXPECT_EQ(t.out, c.out) << c.bytes;
    EXPECT_EQ(t.status, 0) << c.bytes;
    close(fd);
  }
  std::remove(fifo.c_str());
}

}  // namespace
}  // namespace caldrakit
