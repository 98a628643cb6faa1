// Leaks one Cairo image surface and one GVariant on purpose (or, with --free, frees them): the
// leak checker, run with the suite's own suppressions, must report both, and nothing else.

#include <cairo.h>
#include <glib.h>

#include <cstring>

namespace {

// Out of line, so that no pointer to either object is left in main's frame or registers.
[[gnu::noinline]] void make_and_drop(bool release) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  GVariant* variant = g_variant_ref_sink(g_variant_new_string("made by the leak probe"));
  if (release) {
    cairo_surface_destroy(surface);
    g_variant_unref(variant);
  }
}

}  // namespace

int main(int argc, char** argv) {
  make_and_drop(argc > 1 && std::strcmp(argv[1], "--free") == 0);
  return 0;
}
