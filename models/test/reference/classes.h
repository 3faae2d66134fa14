// A frozen copy of the model search as it stood before the search was made
// faster: the same relations, scene, memo and searches, in their own
// namespace.  Only the differential test and the benchmark use it, to hold
// the search to the very models, order and output it had.  Leave it as it
// is when the search changes.
//
// Equivalence classes by closure over a typed list, in the order the library
// defines for them: every class begins with its earliest element, classes
// come in the order of their earliest elements, and the further members of a
// class come in the order the merge passes joined them.
#pragma once

#include <list>
#include <vector>

namespace marlib::reference::detail {

// Starts from one class per element and repeats merge passes until a pass
// leaves the number of classes unchanged.  A pass walks the classes from the
// last to the first; the walked class X joins the first group, front to
// back, holding a class Y with p(a, b) for some a of X and b of Y (the
// member of the earlier class first); that group moves to the front with X
// as its first class.  A class that joins no group starts a new group at the
// front.
template <class T, class P>
std::vector<std::vector<T>> equivalence_classesp(P&& p, const std::vector<T>& elements) {
  using Class = std::vector<T>;
  std::vector<Class> classes;
  classes.reserve(elements.size());
  for (const T& x : elements) classes.push_back(Class{x});
  for (;;) {
    std::list<std::vector<Class>> groups;
    for (auto x = classes.rbegin(); x != classes.rend(); ++x) {
      auto related = [&](const Class& y) {
        for (const T& a : *x)
          for (const T& b : y)
            if (p(a, b)) return true;
        return false;
      };
      auto group = groups.begin();
      for (; group != groups.end(); ++group) {
        bool hit = false;
        for (const Class& y : *group)
          if (related(y)) {
            hit = true;
            break;
          }
        if (hit) break;
      }
      if (group != groups.end()) {
        std::vector<Class> joined;
        joined.reserve(group->size() + 1);
        joined.push_back(*x);
        for (Class& y : *group) joined.push_back(std::move(y));
        groups.erase(group);
        groups.push_front(std::move(joined));
      } else {
        groups.push_front(std::vector<Class>{*x});
      }
    }
    std::vector<Class> merged;
    merged.reserve(groups.size());
    for (auto& group : groups) {
      Class c;
      for (Class& y : group) c.insert(c.end(), y.begin(), y.end());
      merged.push_back(std::move(c));
    }
    bool unchanged = merged.size() == classes.size();
    classes = std::move(merged);
    if (unchanged) return classes;
  }
}

}  // namespace marlib::reference::detail
