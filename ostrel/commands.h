// The commands of the interactive program, bound to its buttons and keys.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Refusals shared by the commands: a message, then the toolkit's abort.
[[noreturn]] void refuse(const std::string& message_text);
// Aborts with "Can only do this in movie, polygons, or movie-and-polygons
// mode" outside the movie modes.
void require_movie_mode();

// Within a command that writes files: while it lives, a file that cannot
// be made or put in place (a directory that does not exist, a name that is
// a directory, no permission, a read-only file system), or whose writing
// fails on the way (a full disk, the file-size limit), is the user's
// error: the system's error text and the file's name are shown and the
// command is abandoned, the files written whole before it and the movie
// and calibration kept, the file that failed not written at all.  The
// captured movie cannot be captured again, so no failed write of it ends
// the program.
class FileNameErrorsShown {
 public:
  FileNameErrorsShown();
  ~FileNameErrorsShown();
  FileNameErrorsShown(const FileNameErrorsShown&) = delete;
  FileNameErrorsShown& operator=(const FileNameErrorsShown&) = delete;

 private:
  void (*previous_)(std::string_view, std::string_view);
};

// Buttons of the window (the mode switches, the range and the models shown).
void previous_model_command();
void next_model_command();
void set_first_command();
void set_last_command();
void go_to_first_command();
void go_to_last_command();
void toggle_colour_command(int colour);
void help_with_grabber_off_command();

// Playback, stepping, save, models, events, tracking.
void play_command();
void beginning_command();
void decrement_t_command();
void increment_t_command();
void end_command();
void save_command();
void models_command();
void events_command();
void track_command();
void track_and_view_command();
void viewfinder_command();
void classify_command();

// Capture.
void capture_command();

// Calibration and the colour file.
void set_colour_command(int colour);
void save_rgby_command();

// The export.
void postscript_command();

// The echo pane's editing keys.
void insert_character_command(unsigned char c);
void beginning_of_line_command();
void backward_character_command();
void delete_character_command();
void end_of_line_command();
void forward_character_command();
void kill_line_command();
void delete_backward_character_command();
void return_command();
void backward_word_command();
void delete_word_command();
void forward_word_command();
void delete_backward_word_command();

// The region method of the display pane.
void region_method(int x, int y);

}  // namespace ostrel
