// The help listing of the interactive program's key maps, oldest binding
// first, as the help window shows it.
#pragma once

#include <string>
#include <vector>

namespace ostreltest {

// Supplies the expected rows of the help window, one string a row. Keys are padded to eight
// characters so that the descriptions line up: "C-n" takes five spaces, "C-x C-c" one. Order and
// count both matter to paging: with 27 rows and 23 to a page, the last page starts at index 4, the
// "C-d" row, so an added binding moves it.
inline const std::vector<std::string>& application_help_lines() {
  static const std::vector<std::string> lines = {
      "C-n     Scroll help window down one line",
      "C-v     Scroll help window down one page",
      "C-a     Move the cursor to the beginning of the echo pane",
      "C-b     Move the cursor backward one character in the echo pane",
      "C-d     Delete the character after the cursor in the echo pane",
      "C-e     Move the cursor to the end of the echo pane",
      "C-f     Move the cursor forward one character in the echo pane",
      "C-k     Delete all characters after the cursor in the echo pane",
      "DEL     Delete the character before the cursor in the echo pane",
      "RET     Process the input in the echo pane",
      "M-d     Delete the word after the cursor in the echo pane",
      "M-DEL   Delete the word before the cursor in the echo pane",
      "C-x C-c Quit",
      "C-h     Help",
      "C-g     Abort",
      "C-c     Capture",
      "M-f     Increment T",
      "M-b     Decrement T",
      "C-p     Play",
      "C-x C-s Save",
      "M-<     Beginning",
      "M->     End",
      "M-t     Track",
      "M-C-t   Track&View",
      "M-v     Viewfinder",
      "M-e     Events",
      "C-s     Classify",
  };
  // The vector is built on the first call and lives until the program exits, so the reference
  // stays valid for callers.
  return lines;
}

}  // namespace ostreltest
