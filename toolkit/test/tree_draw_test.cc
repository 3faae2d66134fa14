// Tree and association-list layout with a made-up font of 10 pixels a
// character, and their drawing in the display pane of a server of the
// test's own, compared pixel for pixel with the strings and lines drawn
// by hand at the places the layout rules give.
#include "toolkit/tree_draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/list_accessors.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "toolkit/regions.h"
#include "toolkit/test/test_text.h"
#include "toolkit/test/xvfb.h"

namespace caldrakit {
namespace {

TextMetrics ten_pixel_font() {
  TextMetrics m;
  m.width = [](const std::string& text, bool) { return int(10 * text.size()); };
  m.text_height = 15;
  m.text_baseline = 3;
  m.roman_height = 15;
  m.roman_baseline = 3;
  return m;
}

Value noop() {
  return make_procedure("noop", 0, [](std::span<const Value>) { return kFalse; });
}

Value tree(bool bold, const std::string& text, std::vector<Value> daughters = {}) {
  std::vector<Value> items = {Value::boolean(bold), Value(text), noop()};
  items.insert(items.end(), daughters.begin(), daughters.end());
  return list_from(items);
}

struct Box {
  int width, height, offset;
  friend bool operator==(const Box&, const Box&) = default;
};
Box tree_box(const Value& node) {
  return {int(integer_value(tree_node_width(node))), int(integer_value(tree_node_height(node))),
          int(integer_value(tree_node_offset(node)))};
}
Box alist_box(const Value& node) {
  return {int(integer_value(alist_node_width(node))), int(integer_value(alist_node_height(node))),
          int(integer_value(alist_node_offset(node)))};
}

TEST(TreeLayout, Sizes) {
  TextMetrics m = ten_pixel_font();
  struct Case {
    const char* what;
    Value tree;
    Box box;
  };
  const Case cases[] = {
      // Label 30 + 10; half of 40.
      {"a leaf", tree(false, "abc"), {40, 15, 20}},
      {"an odd leaf rounds its anchor down", tree(true, "ab"), {30, 15, 15}},
      // Leaves of 40 and 60 with anchors 20 and 70 side by side: 20 +
      // quotient(40 + 30 - 20, 2) = 45; height 15 + 15 + 20.
      {"two leaves under a short label", tree(false, "x", {tree(false, "abc"), tree(false, "abcde")}), {100, 50, 45}},
      // Daughters of 40 under a label of 110: the label's middle.
      {"a label wider than its daughters", tree(false, "abcdefghij", {tree(false, "a"), tree(false, "b")}),
       {110, 50, 55}},
      // One daughter: its own anchor.
      {"an only daughter", tree(false, "a", {tree(false, "abcdef")}), {70, 50, 35}},
      // Depth counts the deepest daughter: 15 + 20 + (15 + 20 + 15).
      {"the deepest daughter sets the height",
       tree(false, "r", {tree(false, "a", {tree(false, "b")}), tree(false, "c")}), {40, 85, 20}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree_box(tree_to_tree_node(c.tree, m)), c.box) << c.what;
    EXPECT_EQ(tree_height(c.tree, m), c.box.height) << c.what;
  }
  Value node = tree_to_tree_node(tree(true, "x", {tree(false, "abc")}), m);
  EXPECT_EQ(write_to_string(tree_node_text(node)), "\"x\"");
  EXPECT_TRUE(tree_node_bold_p(node).truthy());
  EXPECT_EQ(length(tree_node_daughters(node)), 1u);
  EXPECT_TRUE(tree_node_p(car(tree_node_daughters(node))));
}

TEST(AlistLayout, Sizes) {
  TextMetrics m = ten_pixel_font();
  // Inner ((x . y)): 10 + 10 + 15 wide, value column at 20, rows 15 ->
  // max(9, 15) + 0 + 6.  Outer: keys 20, values max(40, 35); rows 15 + 21
  // -> 36 + 2 + 6.
  Value alist = read_from_string("((\"ab\" . \"cdef\") (\"k\" . ((\"x\" . \"y\"))))");
  Value node = alist_to_alist_node(alist, m);
  EXPECT_EQ(alist_box(node), (Box{75, 44, 30}));
  EXPECT_EQ(alist_box(second(alist_node_values(node))), (Box{35, 21, 20}));
  EXPECT_EQ(write_to_string(alist_node_keys(node)), "(\"ab\" \"k\")");
  EXPECT_EQ(alist_height(alist, m), 44);
  // The empty list, and a leaf, which stays itself.
  EXPECT_EQ(alist_box(alist_to_alist_node(kNil, m)), (Box{15, 15, 10}));
  Value leaf = Value("leaf");
  EXPECT_EQ(alist_to_alist_node(leaf, m), leaf);
  EXPECT_EQ(alist_height(leaf, m), 15);
}

TEST(TreeLayoutDeathTest, LabelsAndKeysMustBeStrings) {
  TextMetrics m = ten_pixel_font();
  EXPECT_EXIT(tree_to_tree_node(list({kFalse, Value(5), noop()}), m), testing::ExitedWithCode(1),
              toolkittest::leading_text("***** STRING Argument is not a STRING: 5\n"));
  EXPECT_EXIT(alist_to_alist_node(read_from_string("((KEY . \"v\"))"), m), testing::ExitedWithCode(1),
              toolkittest::leading_text("***** STRING Argument is not a STRING: KEY\n"));
}

// ---------------------------------------------------------------------------
// Drawing.

class Pane {
 public:
  Pane() : server_(24) {
    display_name = server_.name();
    open_display();
    allocate_window_colors();
    load_fonts();
    window = XCreateSimpleWindow(display_, root_window, 0, 0, w, h, 0, foreground.pixel, background.pixel);
    make_graphics_contexts();
    display_pane = XCreateSimpleWindow(display_, window, 0, 0, w, h, 0, foreground.pixel, background.pixel);
    XMapWindow(display_, window);
    XMapWindow(display_, display_pane);
    XSync(display_, False);
    regions.clear();
  }
  ~Pane() {
    regions.clear();
    display_pane = 0;
    close_display();
  }

  // A pixmap of the pane's size in the background colour, to draw the
  // expected picture on.
  Pixmap blank() {
    Pixmap p = XCreatePixmap(display_, window, w, h, unsigned(XDefaultDepth(display_, screen)));
    GC gc = XCreateGC(display_, p, 0, nullptr);
    XSetForeground(display_, gc, background.pixel);
    XFillRectangle(display_, p, gc, 0, 0, w, h);
    XFreeGC(display_, gc);
    return p;
  }
  static std::vector<unsigned long> pixels(Drawable d) {
    XSync(display_, False);
    XImage* image = XGetImage(display_, d, 0, 0, w, h, AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) out.push_back(XGetPixel(image, int(x), int(y)));
    XDestroyImage(image);
    return out;
  }
  static constexpr unsigned w = 200, h = 120;

 private:
  toolkittest::XvfbServer server_;
};

void text(Drawable d, GC gc, int x, int y, const std::string& s) {
  XDrawString(display_, d, gc, x, y, s.data(), int(s.size()));
}
void line(Drawable d, int x1, int y1, int x2, int y2) { XDrawLine(display_, d, thin_gc, x1, y1, x2, y2); }

TEST(TreeDrawing, LabelsLinesAndRegions) {
  Pane pane;
  // 9x15 fonts: 9 pixels a character, text height 15, baseline 3.
  // Root "root": label 46, anchor 28 over leaves "ab" (28, anchor 14) and
  // "cd" (bold, 28, anchor 14); 56 wide.  Drawn at (10, 20):
  //   root label at 10 + 28 - 18 = 20, baseline 20 + 15 - 3 + 3 = 35
  //   lines from (38, 37) to (24, 56) and to (52, 56)
  //   leaves at (10, 55) and (38, 55): labels at 15 and 43, baseline 70.
  int clicks = 0;
  Value count = make_procedure("count", 0, [&clicks](std::span<const Value>) {
    ++clicks;
    return kFalse;
  });
  Value t = list({kFalse, Value("root"), count, list({kFalse, Value("ab"), count}), list({kTrue, Value("cd"), count})});
  draw_tree(t, 10, 20);

  Pixmap expected = pane.blank();
  text(expected, roman_gc, 20, 35, "root");
  line(expected, 38, 37, 24, 56);
  line(expected, 38, 37, 52, 56);
  text(expected, roman_gc, 15, 70, "ab");
  text(expected, bold_gc, 43, 70, "cd");
  EXPECT_EQ(Pane::pixels(display_pane), Pane::pixels(expected));
  XFreePixmap(display_, expected);

  // One region per label, newest first, each the label's box.
  ASSERT_EQ(regions.size(), 3u);
  struct Rect {
    int x, y, w, h;
  };
  const Rect boxes[] = {{43, 55, 18, 15}, {15, 55, 18, 15}, {20, 20, 36, 15}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(regions[std::size_t(k)].x, boxes[k].x) << k;
    EXPECT_EQ(regions[std::size_t(k)].y, boxes[k].y) << k;
    EXPECT_EQ(regions[std::size_t(k)].width, boxes[k].w) << k;
    EXPECT_EQ(regions[std::size_t(k)].height, boxes[k].h) << k;
  }
  // A click runs the node's procedure, then redraws the pane (which empties
  // the regions and lets the redraw procedure draw the tree again).
  redraw_procedure = [&] { draw_tree(t, 10, 20); };
  regions[2].method(25, 25);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(regions.size(), 3u);
  redraw_procedure = nullptr;
}

TEST(TreeDrawing, NestedAssociationLists) {
  Pane pane;
  // 9 pixels a character; the text baseline 15 - 3 + 3 = 15 below a row top.
  // Outer at (10, 5): keys 18, values 36 -> 69 wide, value column 28,
  // 44 high.  Rows from 6: "ab" at 15 and "cdef" at 38, baseline 21; then
  // from 23: "k" at 15, baseline 38, and the inner table at (38, 25),
  // 33 wide, 21 high, value column 19: "x" at 43 and "y" at 57, baseline 41.
  draw_alist(read_from_string("((\"ab\" . \"cdef\") (\"k\" . ((\"x\" . \"y\"))))"), 10, 5);

  Pixmap expected = pane.blank();
  auto brackets = [&](int x, int y, int width, int height) {
    line(expected, x, y, x + 5, y);
    line(expected, x, y, x, y + height);
    line(expected, x, y + height, x + 5, y + height);
    line(expected, x + width, y, x + width - 5, y);
    line(expected, x + width, y, x + width, y + height);
    line(expected, x + width, y + height, x + width - 5, y + height);
  };
  brackets(10, 5, 69, 44);
  text(expected, roman_gc, 15, 21, "ab");
  text(expected, roman_gc, 38, 21, "cdef");
  text(expected, roman_gc, 15, 38, "k");
  brackets(38, 25, 33, 21);
  text(expected, roman_gc, 43, 41, "x");
  text(expected, roman_gc, 57, 41, "y");
  EXPECT_EQ(Pane::pixels(display_pane), Pane::pixels(expected));
  XFreePixmap(display_, expected);

  // A leaf is just its string.
  XClearWindow(display_, display_pane);
  draw_alist(Value("leaf"), 3, 4);
  expected = pane.blank();
  text(expected, roman_gc, 3, 19, "leaf");
  EXPECT_EQ(Pane::pixels(display_pane), Pane::pixels(expected));
  XFreePixmap(display_, expected);
}

}  // namespace
}  // namespace caldrakit
