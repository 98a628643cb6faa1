#pragma once
// GLib objects held beyond one scope (members, values handed on): each is released by its
// own function when its holder goes. Within one scope g_autoptr does the same.

#include <memory>

namespace kavra_ui::bus {

template <auto release>
struct ReleaseWith {
  template <class T>
  void operator()(T* object) const {
    release(object);
  }
};

template <class T, auto release>
using GlibOwned = std::unique_ptr<T, ReleaseWith<release>>;

}  // namespace kavra_ui::bus
