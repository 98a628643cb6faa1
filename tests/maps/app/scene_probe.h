/*
 * Test helpers that walk a recorded Scene's elements in their recorded order, reporting texts, the
 * position of the first matching element, how many elements are of one op kind, and whether a
 * brush is a given solid colour. Positions are indices into elements(), and -1 means no match, so
 * comparing two indices shows which one was painted first.
 */
#pragma once
// Reading back what painters recorded: texts, fills and strokes by shape and colour.

#include <string>
#include <variant>
#include <vector>

#include "kavra_ui/scene/scene.h"

namespace maps::test {

using kavra_ui::scene::Element;
using kavra_ui::scene::Scene;

inline std::vector<std::string> texts(const Scene& scene) {
  std::vector<std::string> out;
  for (const Element& e : scene.elements()) {
    if (const auto* t = std::get_if<kavra_ui::scene::TextOp>(&e)) out.push_back(t->text->text());
  }
  return out;
}

// Index of the first element that satisfies `pred`, or -1.
template <typename Pred>
long find_element(const Scene& scene, Pred pred) {
  const auto& els = scene.elements();
  for (std::size_t i = 0; i < els.size(); ++i) {
    if (pred(els[i])) return static_cast<long>(i);
  }
  return -1;
}

template <typename Op>
std::size_t count_ops(const Scene& scene) {
  std::size_t n = 0;
  for (const Element& e : scene.elements()) n += std::holds_alternative<Op>(e) ? 1 : 0;
  return n;
}

// Only a plain Color brush can match; any other brush alternative returns false.
inline bool has_colour(const kavra_ui::scene::Brush& brush, kavra_ui::scene::Color c) {
  const auto* colour = std::get_if<kavra_ui::scene::Color>(&brush);
  return colour != nullptr && *colour == c;
}

// Requires exact equality with the whole text and returns the first occurrence only.
inline long text_index(const Scene& scene, const std::string& text) {
  return find_element(scene, [&](const Element& e) {
    const auto* t = std::get_if<kavra_ui::scene::TextOp>(&e);
    return t != nullptr && t->text->text() == text;
  });
}

}  // namespace maps::test
