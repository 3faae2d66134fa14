/*
 * Turns trees and association lists into nested records of pixel sizes, then draws those records
 * in the display pane. Layout works bottom up: a parent's sizes come from its children's finished
 * records. Drawing works top down and places children by adding up the stored sizes, so the gaps
 * used in the two halves have to agree. Layout measures with the metrics it is given, while
 * drawing reads the display's own fonts, so a record matches its drawing when it was laid out with
 * the display's metrics.
 */
#include "toolkit/tree_draw.h"

#include <algorithm>
#include <vector>

#include "core/list_accessors.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "toolkit/regions.h"

namespace caldrakit {

namespace {

int int_of(const Value& v) { return int(integer_value(v)); }

void draw_string(GC gc, int x, int baseline, const std::string& text) {
  XDrawString(display_, display_pane, gc, x, baseline, text.data(), int(text.size()));
}

void draw_line(int x1, int y1, int x2, int y2) { XDrawLine(display_, display_pane, thin_gc, x1, y1, x2, y2); }

}  // namespace

TextMetrics display_metrics() {
  TextMetrics m;
  m.width = [](const std::string& text, bool bold) { return text_width(bold ? bold_font : roman_font, text); };
  m.text_height = text_height;
  m.text_baseline = text_baseline;
  m.roman_height = roman_height;
  m.roman_baseline = roman_baseline;
  return m;
}

// ---------------------------------------------------------------------------
// Trees.

Value tree_to_tree_node(const Value& tree, const TextMetrics& metrics) {
  const Value& bold = first(tree);
  const std::string& text = string_chars(second(tree));
  const Value& procedure = third(tree);
  std::vector<Value> daughters;
  // The daughters start after the third element and end at the first non-pair, so a list of just
  // three elements is a leaf.
  for (Value p = cdr(cdr(cdr(tree))); pair_p(p); p = cdr(p)) daughters.push_back(tree_to_tree_node(car(p), metrics));

  // The extra 10 pixels keep the labels of neighbouring leaves apart.
  const int label = metrics.width(text, bold.truthy()) + 10;
  int sum = 0, deepest = 0;
  for (const Value& d : daughters) {
    sum += int_of(tree_node_width(d));
    deepest = std::max(deepest, int_of(tree_node_height(d)));
  }
  const int width = std::max(sum, label);
  // With a text height of 15, a node above leaves is 15 + 15 + 20 = 50 high; the 20 is the gap
  // draw_tree_node leaves for the joining lines.
  const int height = daughters.empty() ? metrics.text_height : deepest + metrics.text_height + 20;
  int offset = label / 2;
  // The label goes midway between the centres of the first and last daughters. Widths 40 and 60
  // with offsets 20 and 30 put those centres at 20 and 70, so the offset is 20 + (40 + 30 - 20) /
  // 2 = 45. A label wider than its daughters keeps its own middle instead.
  if (!daughters.empty() && sum >= label) {
    const int before_last = sum - int_of(tree_node_width(daughters.back()));
    const int first_offset = int_of(tree_node_offset(daughters.front()));
    const int last_offset = int_of(tree_node_offset(daughters.back()));
    offset = first_offset + (before_last + last_offset - first_offset) / 2;
  }
  return make_tree_node(width, height, offset, Value(text), bold, procedure, list_from(daughters));
}

int tree_height(const Value& tree, const TextMetrics& metrics) {
  return int_of(tree_node_height(tree_to_tree_node(tree, metrics)));
}

Value draw_tree_node(const Value& node, int x, int y) {
  XlibGuard guard;
  const std::string& text = string_chars(tree_node_text(node));
  const bool bold = tree_node_bold_p(node).truthy();
  const int offset = int_of(tree_node_offset(node));
  const int w = text_width(bold ? bold_font : roman_font, text);
  const int left = x + offset - w / 2;
  draw_string(bold ? bold_gc : roman_gc, left, y + text_height - text_baseline + 3, text);
  Value procedure = tree_node_procedure(node);
  // The closure holds its own copy of the procedure because a click comes after this call has
  // returned.
  define_region(left, y, w, text_height, [procedure](int, int) {
    call(procedure, {});
    redraw_display_pane();
  });
  std::vector<Value> daughters = list_to_vector(tree_node_daughters(node));
  int sum = 0;
  for (const Value& d : daughters) sum += int_of(tree_node_width(d));
  // Centres the row of daughters under a wider label: width 90 over a sum of 50 starts it 20
  // pixels in. Otherwise the width equals the sum and the shift is 0.
  int cx = x + (int_of(tree_node_width(node)) - sum) / 2;
  for (const Value& d : daughters) {
    draw_line(x + offset, y + text_height + 2, cx + int_of(tree_node_offset(d)), y + text_height + 21);
    // The 20 here must stay equal to the 20 in tree_to_tree_node's height, or drawings outgrow
    // their recorded size.
    draw_tree_node(d, cx, y + text_height + 20);
    cx += int_of(tree_node_width(d));
  }
  return kFalse;
}

void draw_tree(const Value& tree, int x, int y) { draw_tree_node(tree_to_tree_node(tree), x, y); }

// ---------------------------------------------------------------------------
// Association lists.

Value alist_to_alist_node(const Value& alist, const TextMetrics& metrics) {
  if (!pair_p(alist) && !null_p(alist)) {
    string_chars(alist);  // a leaf must be a string
    return alist;
  }
  std::vector<Value> keys, values;
  int key_width = 0, value_width = 0, rows = 0;
  for (Value p = alist; pair_p(p); p = cdr(p)) {
    const Value& entry = car(p);
    const std::string& key = string_chars(car(entry));
    Value value = alist_to_alist_node(cdr(entry), metrics);
    key_width = std::max(key_width, metrics.width(key, false));
    int w, h;
    if (string_p(value)) {
      w = metrics.width(string_chars(value), false);
      h = metrics.text_height;
    } else {
      w = int_of(alist_node_width(value));
      h = int_of(alist_node_height(value));
    }
    value_width = std::max(value_width, w);
    rows += std::max(metrics.text_height, h);
    keys.push_back(car(entry));
    values.push_back(value);
  }
  const int n = int(keys.size());
  // Rows are 2 pixels apart with 6 more for the frame: three strings at text height 15 give 45 + 4
  // + 6 = 55. An empty list still comes out one text height tall, 9 + 0 + 6 = 15.
  const int height = std::max(metrics.text_height - 6, rows) + 2 * std::max(n - 1, 0) + 6;
  // The 15 is three margins of 5: before the keys, between the columns and after the values.
  return make_alist_node(key_width + value_width + 15, height, key_width + 10, list_from(keys), list_from(values));
}

int alist_height(const Value& alist, const TextMetrics& metrics) {
  Value node = alist_to_alist_node(alist, metrics);
  return string_p(node) ? metrics.text_height : int_of(alist_node_height(node));
}

void draw_alist_node(const Value& node, int x, int y) {
  // The recursion below makes another guard while this one is alive, so guards must be able to
  // nest.
  XlibGuard guard;
  const int baseline = roman_height - roman_baseline + 3;
  if (!alist_node_p(node)) {
    draw_string(roman_gc, x, y + baseline, string_chars(node));
    return;
  }
  const int width = int_of(alist_node_width(node)), height = int_of(alist_node_height(node));
  const int offset = int_of(alist_node_offset(node));
  draw_line(x, y, x + 5, y);
  draw_line(x, y, x, y + height);
  draw_line(x, y + height, x + 5, y + height);
  draw_line(x + width, y, x + width - 5, y);
  draw_line(x + width, y, x + width, y + height);
  draw_line(x + width, y + height, x + width - 5, y + height);
  std::vector<Value> keys = list_to_vector(alist_node_keys(node)), values = list_to_vector(alist_node_values(node));
  // The steps of t follow the row heights and 2-pixel gaps that alist_to_alist_node added up.
  int t = y + 1;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    draw_string(roman_gc, x + 5, t + baseline, string_chars(keys[k]));
    if (string_p(values[k])) {
      draw_string(roman_gc, x + offset, t + baseline, string_chars(values[k]));
      t += text_height + 2;
    } else {
      draw_alist_node(values[k], x + offset, t + 2);
      t += int_of(alist_node_height(values[k])) + 2;
    }
  }
}

void draw_alist(const Value& alist, int x, int y) { draw_alist_node(alist_to_alist_node(alist), x, y); }

}  // namespace caldrakit
