// Lines typed at a terminal, read with line editing (the arrows, C-a, C-e,
// C-k and the rest of the emacs bindings) and a history of the lines
// entered, which Up and Down recall (libedit).
//
// Each byte typed is one character of the line and comes back as that
// byte, whatever the locale: the console's characters are bytes.  The
// bytes come from a source of the caller's, which waits for the terminal
// and can be interrupted, so that an interrupt while a line is being typed
// ends the reading of that line at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace caldrakit {

class LineEditor {
 public:
  // What the byte source gives: a byte, the end of the input, an
  // interrupted wait, or a failed read (with errno set).
  enum class Byte { Read, End, Interrupted, Failed };
  using ByteSource = std::function<Byte(unsigned char&)>;

  // Edits lines of the terminal on standard input, drawn on standard
  // output; `program` is the name the editor goes by.
  LineEditor(const char* program, ByteSource source);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  enum class Outcome { Line, End, Interrupted, Failed };
  // Reads one line after `prompt` into `line`, with its newline when it was
  // ended by RET.  End: the end of the input (C-d on an empty line) with
  // nothing typed.  Interrupted and Failed give no line: what was typed of
  // it is dropped (Failed leaves errno as the read set it).
  Outcome read_line(const std::string& prompt, std::string& line);

  // Enters a line, without its newline, in the history: not a blank line,
  // nor one the same as the line before.
  void remember(std::string_view line);

  // The editor's own state, reached from its callbacks.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace caldrakit
