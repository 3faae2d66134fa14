// A chain of entries, the newest first, shared by the chains made from it:
// the variables bound around a form while it is checked, and the bindings
// under which it is evaluated.
//
// Expressions come from files and from the peers of a compute server,
// nested as deep as their text allows: the check, the free variables, the
// walk of the stops and the evaluation keep their pending work on the heap,
// one record per open form, never on the stack, so that nesting is bounded
// by memory alone.  A chain is as long as the nest of quantifiers around a
// form, so a long one is taken apart in a loop, not by one destructor
// calling the next.
#pragma once

#include <memory>
#include <utility>

namespace marlib::expression_detail {

template <class Entry>
struct Chain {
  struct Node {
    Entry entry;
    mutable std::shared_ptr<const Node> parent;
    ~Node() {
      std::shared_ptr<const Node> p = std::move(parent);
      while (p && p.use_count() == 1) p = std::move(p->parent);
    }
  };
  std::shared_ptr<const Node> head;

  Chain with(Entry e) const { return Chain{std::make_shared<const Node>(Node{std::move(e), head})}; }
  template <class F>
  const Entry* find(F&& matches) const {
    for (const Node* n = head.get(); n; n = n->parent.get())
      if (matches(n->entry)) return &n->entry;
    return nullptr;
  }
};

}  // namespace marlib::expression_detail
