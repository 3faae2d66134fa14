// Trees and association lists laid out and drawn in the display pane.
//
// A tree is the list (bold? text procedure daughter ...): each label is
// centred over its daughters, thin lines join a node to its daughters, and
// each label is a region whose click runs the node's procedure and redraws
// the display pane.  An association list is a string, or a list of pairs
// (key . value) of string keys and association-list values, drawn as a
// bracketed two-column table with nested lists as nested tables.
//
// Layout goes first into records that hold the computed sizes (in pixels),
// then the records are drawn at a position.  Text sizes come from a
// TextMetrics: the display's fonts by default, or any other for a layout
// without a display.  A label, key or value that is not a string stops with
// the run-time error "Argument is not a STRING: ~s".
#pragma once

#include <functional>
#include <string>

#include "core/record.h"
#include "core/value.h"

namespace caldrakit {

#define CALDRA_TREE_NODE_FIELDS(F, R)                                                            \
  F(R, width, "width") F(R, height, "height") F(R, offset, "offset") F(R, text, "text")         \
  F(R, bold_p, "bold?") F(R, procedure, "procedure") F(R, daughters, "daughters")
CALDRA_DEFINE_RECORD(tree_node, "tree-node", CALDRA_TREE_NODE_FIELDS)

#define CALDRA_ALIST_NODE_FIELDS(F, R) \
  F(R, width, "width") F(R, height, "height") F(R, offset, "offset") F(R, keys, "keys") F(R, values, "values")
CALDRA_DEFINE_RECORD(alist_node, "alist-node", CALDRA_ALIST_NODE_FIELDS)

struct TextMetrics {
  std::function<int(const std::string& text, bool bold)> width;  // in the roman or the bold font
  int text_height = 0, text_baseline = 0, roman_height = 0, roman_baseline = 0;
};
// The metrics of the display's two fonts (*text-height*, ..., XTextWidth).
TextMetrics display_metrics();

// Trees.
Value tree_to_tree_node(const Value& tree, const TextMetrics& metrics = display_metrics());
int tree_height(const Value& tree, const TextMetrics& metrics = display_metrics());
// Draws with the top-left corner at (x, y) of the display pane, one region
// per label; returns false.
Value draw_tree_node(const Value& node, int x, int y);
void draw_tree(const Value& tree, int x, int y);

// Association lists.  A string stays itself.
Value alist_to_alist_node(const Value& alist, const TextMetrics& metrics = display_metrics());
int alist_height(const Value& alist, const TextMetrics& metrics = display_metrics());
void draw_alist_node(const Value& node, int x, int y);
void draw_alist(const Value& alist, int x, int y);

}  // namespace caldrakit
