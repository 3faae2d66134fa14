// The echo pane's one-line editor and the selection of a region of the
// live image.
#pragma once

#include "ostrel/analysis.h"

namespace ostrel {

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

// The region method of the display pane: the selection of a rectangle of
// the live image, which discards the movie under analysis.
void region_method(Analysis& analysis, int x, int y);

}  // namespace ostrel
