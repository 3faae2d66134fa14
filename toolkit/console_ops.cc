/*
 * Makes the window toolkit callable from the console. A registered lambda receives Values, the
 * helpers at the top check and convert them to native types, and results go back as Values.
 * Operations that reach the display call need_display before the toolkit function; those taking
 * pixmaps or images convert them first, so a bad argument is reported even when there is no
 * display. The operation's own name, passed in as self, labels the errors raised here.
 */
#include "toolkit/console_ops.h"

#include <vector>

#include "core/file_system.h"
#include "core/globals.h"
#include "core/record.h"
#include "core/record_ops.h"
#include "images/image.h"
#include "language/evaluator.h"
#include "toolkit/display.h"
#include "toolkit/keys.h"
#include "toolkit/pixmap.h"
#include "toolkit/tree_draw.h"
#include "toolkit/video_pixmaps.h"

namespace caldrakit {

namespace {

using V = const Value&;


// A pixmap crosses the console as a plain integer. Zero is refused along with negatives and
// non-integers, since X uses 0 for no pixmap at all.
Pixmap pixmap_of(const char* op, V v) {
  if (!v.is_fixnum() || v.fixnum_value() <= 0) runtime_error(op, "Argument is not a PIXMAP: ~s", v);
  return Pixmap(v.fixnum_value());
}

std::vector<Value> elements_of(const char* op, V v) {
  if (!vector_p(v)) runtime_error(op, "Argument is not a VECTOR: ~s", v);
  return vector_elements(v);
}

unsigned char character_of(const char* op, V v) {
  if (!char_p(v)) runtime_error(op, "Argument is not a CHARACTER: ~s", v);
  return v.char_value();
}

// The reverse of pixmap_of for a whole vector: order is kept, so element i belongs to frame i, and
// no pixmaps give an empty vector.
Value pixmaps_to_value(const std::vector<Pixmap>& pixmaps) {
  std::vector<Value> out;
  for (Pixmap p : pixmaps) out.push_back(make_integer(std::int64_t(p)));
  return make_vector(out);
}

}  // namespace

// The lambdas below ask for the display when they are called, not while the table is being filled,
// so these operations can be registered before a display is open.
void register_toolkit_operations(Operations& ops) {
  // A file of values, each evaluated in turn.
  ops.define("ld", {"pathname"}, [](std::string pathname) { ld(pathname, [](const Value& v) { evaluate(v); }); });

  // Key names.
  ops.define("character->pretty-name", {"character"},
             [](OperationName self, V c) { return character_to_pretty_name(character_of(self.upper, c)); });
  // The empty list passes list_p, so it needs its own test. Elements are checked one by one, and
  // the error shows the first that is not a character.
  ops.define("prefix-string", {"characters"}, [](OperationName self, V l) {
    if (!list_p(l) || null_p(l)) runtime_error(self.upper, "Argument is not a non-empty LIST: ~s", l);
    std::deque<unsigned char> chars;
    for (const Value& c : list_to_vector(l)) chars.push_back(character_of(self.upper, c));
    return prefix_string(chars);
  });
  // The result is wrapped as a character again, so it can be an element of the list given to
  // prefix-string.
  ops.define("control", {"character"},
             [](OperationName self, V c) { return Value::character(control(character_of(self.upper, c))); });
  ops.define("meta", {"character"},
             [](OperationName self, V c) { return Value::character(meta(character_of(self.upper, c))); });

  // Pixmaps and the colour cube.  A pixmap is its X resource number.
  ops.define("allocate-color-cube!", {"reds", "greens", "blues"}, [](OperationName self, int r, int g, int b) {
    need_display(self.upper);
    // One bad count reports all three: 4, 0 and 4 give an error showing the list (4 0 4).
    if (r < 1 || g < 1 || b < 1)
      runtime_error(self.upper, "Argument is not a positive INTEGER: ~s", list({Value(r), Value(g), Value(b)}));
    allocate_color_cube(r, g, b);
  });
  ops.define("pnm->pixmap", {"pnm"}, [](OperationName self, V image) {
    Image typed = image_from_value(image);
    need_display(self.upper);
    return make_integer(std::int64_t(pnm_to_pixmap(typed)));
  });
  // Every image is converted before the first pixmap is made, so a bad element cannot leave
  // pixmaps behind for the frames ahead of it.
  ops.define("pnm-movie->pixmaps", {"pnms"}, [](OperationName self, V images) {
    std::vector<Image> typed;
    for (const Value& v : elements_of(self.upper, images)) typed.push_back(image_from_value(v));
    need_display(self.upper);
    return pixmaps_to_value(pnm_movie_to_pixmaps(typed));
  });
  ops.define("draw-pixmap", {"pixmap", "x", "y"}, [](OperationName self, V p, int x, int y) {
    Pixmap pixmap = pixmap_of(self.upper, p);
    need_display(self.upper);
    draw_pixmap(pixmap, x, y);
  });
  ops.define("draw-pixmaps", {"pixmaps", "x", "y"}, [](OperationName self, V ps, int x, int y) {
    std::vector<Pixmap> pixmaps;
    for (const Value& p : elements_of(self.upper, ps)) pixmaps.push_back(pixmap_of(self.upper, p));
    need_display(self.upper);
    draw_pixmaps(pixmaps, x, y);
  });
  // The console still holds the integer afterwards, but X no longer knows it as a pixmap, so it
  // must not be drawn or freed again.
  ops.define("free-pixmap", {"pixmap"}, [](OperationName self, V p) {
    Pixmap pixmap = pixmap_of(self.upper, p);
    need_display(self.upper);
    free_pixmap(pixmap);
  });
  // The whole vector is checked before anything is freed: with 5, 0 and 7 the error comes at 0 and
  // pixmap 5 is still allocated.
  ops.define("free-pixmaps", {"pixmaps"}, [](OperationName self, V ps) {
    std::vector<Pixmap> pixmaps;
    for (const Value& p : elements_of(self.upper, ps)) pixmaps.push_back(pixmap_of(self.upper, p));
    need_display(self.upper);
    free_pixmaps(pixmaps);
  });

  // The application window: keys, panes, buttons, regions, the event loop.
  register_application_operations(ops);

  // Video frames as pixmaps.
  register_video_pixmap_operations(ops);

  // Trees and association lists, laid out in the display's fonts.
  ops.define("tree->tree-node", {"tree"}, [](OperationName self, V t) {
    need_display(self.upper);
    return tree_to_tree_node(t);
  });
  // Draws nothing, yet needs the display because the height depends on its fonts.
  ops.define("tree-height", {"tree"}, [](OperationName self, V t) {
    need_display(self.upper);
    return tree_height(t);
  });
  // Takes a node, where draw-tree takes the tree itself. It also hands back the result of
  // draw_tree_node, while the other drawing operations here return nothing.
  ops.define("draw-tree-node", {"tree-node", "x", "y"}, [](OperationName self, V n, int x, int y) {
    need_display(self.upper);
    return draw_tree_node(n, x, y);
  });
  ops.define("draw-tree", {"tree", "x", "y"}, [](OperationName self, V t, int x, int y) {
    need_display(self.upper);
    draw_tree(t, x, y);
  });
  ops.define("alist->alist-node", {"alist"}, [](OperationName self, V a) {
    need_display(self.upper);
    return alist_to_alist_node(a);
  });
  ops.define("alist-height", {"alist"}, [](OperationName self, V a) {
    need_display(self.upper);
    return alist_height(a);
  });
  ops.define("draw-alist-node", {"alist-node", "x", "y"}, [](OperationName self, V n, int x, int y) {
    need_display(self.upper);
    draw_alist_node(n, x, y);
  });
  ops.define("draw-alist", {"alist", "x", "y"}, [](OperationName self, V a, int x, int y) {
    need_display(self.upper);
    draw_alist(a, x, y);
  });
  // The display pane's region records, as values.
  define_record_operations(ops, region_record_type());
  // Nodes reach the console as results of the conversions above, so their record types get
  // operations too.
  define_record_operations(ops, tree_node_record_type());
  define_record_operations(ops, alist_node_record_type());

  // The toolkit's globals.
  ops.define_variable("*foreground-color*", &foreground_color);
  // These globals are passed by address, not by value, so the table refers to the variables that
  // the toolkit itself uses.
  ops.define_variable("*background-color*", &background_color);
  ops.define_variable("*reds*", &reds);
  ops.define_variable("*greens*", &greens);
  ops.define_variable("*blues*", &blues);
  ops.define_variable("*dither?*", &dither_p);
  ops.define_variable("*frame-rate*", &frame_rate);
  // The cube is a container of XColor, not a Value, so a function builds one. The vector is a
  // copy: changing it leaves color_cube as it was.
  ops.define_global("*color-cube*", [] {
    // False, not an empty vector, stands for a cube with no colours, so console code can test for
    // it directly.
    if (color_cube.empty()) return kFalse;
    std::vector<Value> colours;
    // A colour becomes red, green, blue and pixel, in that order. X intensities run to 65535 and
    // fit an int, so full red gives 65535, 0, 0 and its pixel; the pixel is an unsigned long and
    // goes through 64 bits.
    for (const XColor& c : color_cube)
      colours.push_back(make_vector({Value(int(c.red)), Value(int(c.green)), Value(int(c.blue)),
                                     make_integer(std::int64_t(c.pixel))}));
    return make_vector(colours);
  });
}

}  // namespace caldrakit
