/*
 * Publishes the UI's accessibility tree over the AT-SPI D-Bus protocol from a thread of its own,
 * which runs a private GLib main context and loop. The UI thread calls publish with each tree. A
 * changed tree becomes a Snapshot sent over a channel, and an idle source on the bridge's context
 * makes that thread take the newest one, diff it against the current one and emit Object events.
 * Clients' method calls and property reads arrive through a subtree registered under object_prefix
 * and are answered from the current Snapshot on the bridge's thread. A DoAction call goes the
 * other way: it is wrapped as a Press, sent back over a second channel followed by wake, and
 * answered only when the UI thread calls serve. The destructor quits the loop and joins the
 * thread, so Impl outlives every callback that points at it.
 */
#include "kavra_ui/atspi/bridge.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <spdlog/spdlog.h>

#include "kavra_ui/bus/glib_owned.h"

namespace kavra_ui::atspi {

namespace {

// The interfaces as this application offers them (the parts of AT-SPI 2 it implements).
constexpr const char* interfaces_xml = R"(<node>
  <interface name='org.a11y.atspi.Accessible'>
    <property name='version' type='u' access='read'/>
    <property name='Name' type='s' access='read'/>
    <property name='Description' type='s' access='read'/>
    <property name='Parent' type='(so)' access='read'/>
    <property name='ChildCount' type='i' access='read'/>
    <property name='Locale' type='s' access='read'/>
    <property name='AccessibleId' type='s' access='read'/>
    <property name='HelpText' type='s' access='read'/>
    <method name='GetChildAtIndex'><arg direction='in' type='i'/><arg direction='out' type='(so)'/></method>
    <method name='GetChildren'><arg direction='out' type='a(so)'/></method>
    <method name='GetIndexInParent'><arg direction='out' type='i'/></method>
    <method name='GetRelationSet'><arg direction='out' type='a(ua(so))'/></method>
    <method name='GetRole'><arg direction='out' type='u'/></method>
    <method name='GetRoleName'><arg direction='out' type='s'/></method>
    <method name='GetLocalizedRoleName'><arg direction='out' type='s'/></method>
    <method name='GetState'><arg direction='out' type='au'/></method>
    <method name='GetAttributes'><arg direction='out' type='a{ss}'/></method>
    <method name='GetApplication'><arg direction='out' type='(so)'/></method>
    <method name='GetInterfaces'><arg direction='out' type='as'/></method>
  </interface>
  <interface name='org.a11y.atspi.Component'>
    <property name='version' type='u' access='read'/>
    <method name='Contains'>
      <arg direction='in' type='i'/><arg direction='in' type='i'/><arg direction='in' type='u'/>
      <arg direction='out' type='b'/>
    </method>
    <method name='GetAccessibleAtPoint'>
      <arg direction='in' type='i'/><arg direction='in' type='i'/><arg direction='in' type='u'/>
      <arg direction='out' type='(so)'/>
    </method>
    <method name='GetExtents'><arg direction='in' type='u'/><arg direction='out' type='(iiii)'/></method>
    <method name='GetPosition'>
      <arg direction='in' type='u'/><arg direction='out' type='i'/><arg direction='out' type='i'/>
    </method>
    <method name='GetSize'><arg direction='out' type='i'/><arg direction='out' type='i'/></method>
    <method name='GetLayer'><arg direction='out' type='u'/></method>
    <method name='GetMDIZOrder'><arg direction='out' type='n'/></method>
    <method name='GrabFocus'><arg direction='out' type='b'/></method>
    <method name='GetAlpha'><arg direction='out' type='d'/></method>
  </interface>
  <interface name='org.a11y.atspi.Action'>
    <property name='version' type='u' access='read'/>
    <property name='NActions' type='i' access='read'/>
    <method name='GetDescription'><arg direction='in' type='i'/><arg direction='out' type='s'/></method>
    <method name='GetName'><arg direction='in' type='i'/><arg direction='out' type='s'/></method>
    <method name='GetLocalizedName'><arg direction='in' type='i'/><arg direction='out' type='s'/></method>
    <method name='GetKeyBinding'><arg direction='in' type='i'/><arg direction='out' type='s'/></method>
    <method name='GetActions'><arg direction='out' type='a(sss)'/></method>
    <method name='DoAction'><arg direction='in' type='i'/><arg direction='out' type='b'/></method>
  </interface>
  <interface name='org.a11y.atspi.Application'>
    <property name='ToolkitName' type='s' access='read'/>
    <property name='Version' type='s' access='read'/>
    <property name='ToolkitVersion' type='s' access='read'/>
    <property name='AtspiVersion' type='s' access='read'/>
    <property name='InterfaceVersion' type='u' access='read'/>
    <property name='Id' type='i' access='readwrite'/>
    <method name='GetLocale'><arg direction='in' type='u'/><arg direction='out' type='s'/></method>
    <method name='GetApplicationBusAddress'><arg direction='out' type='s'/></method>
  </interface>
</node>)";

// Compared against the interface names GDBus passes to the callbacks, and used when emitting
// events and embedding.
constexpr const char* accessible_iface = "org.a11y.atspi.Accessible";
constexpr const char* component_iface = "org.a11y.atspi.Component";
constexpr const char* action_iface = "org.a11y.atspi.Action";
constexpr const char* application_iface = "org.a11y.atspi.Application";
constexpr const char* event_iface = "org.a11y.atspi.Event.Object";
constexpr const char* registry_name = "org.a11y.atspi.Registry";

// Values of the coordinate-type argument of Component calls; extents treats any value other than
// Screen and Parent like Window.
enum class Coords : std::uint32_t { Screen = 0, Window = 1, Parent = 2 };
// Reported by GetLayer for every object, whatever its role.
constexpr std::uint32_t widget_layer = 3;
// The one action name a control offers, returned by GetActions and GetName.
constexpr const char* press_action = "click";

// Rounds to the nearest integer with halves away from zero: 2.5 gives 3, -2.5 gives -3, 2.4 gives
// 2.
int whole(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// The UI thread touches only the channel ends, wake, context and loop; everything below the marker
// belongs to the bridge's thread.
struct Bridge::Impl {
  Impl(sync::Receiver<Snapshot> snapshots_, sync::Sender<Press> presses_, std::function<void()> wake_)
      : snapshots(std::move(snapshots_)), presses(std::move(presses_)), wake(std::move(wake_)) {}

  // Held in an optional so run can drop it when there is no bus, which makes the UI side's send
  // fail from then on.
  std::optional<sync::Receiver<Snapshot>> snapshots;
  sync::Sender<Press> presses;
  // Called on the bridge's thread right after a Press is queued for the UI thread.
  std::function<void()> wake;
  // A context of the bridge's own, not the global default, so idle sources the UI thread attaches
  // run only on the bridge's thread.
  bus::GlibOwned<GMainContext, &g_main_context_unref> context{g_main_context_new()};
  bus::GlibOwned<GMainLoop, &g_main_loop_unref> loop{g_main_loop_new(context.get(), FALSE)};
  std::thread thread;

  // Only the bridge's thread touches what follows.
  bus::GlibOwned<GDBusConnection, &g_object_unref> connection;
  // Parsed from interfaces_xml in run; interface looks up each interface's GDBusInterfaceInfo in
  // it.
  bus::GlibOwned<GDBusNodeInfo, &g_dbus_node_info_unref> info;
  // This connection's bus name, the first half of every object reference this bridge hands out.
  std::string unique_name;
  // Starts as the snapshot of no tree, so calls served before the first publish find that snapshot
  // rather than nothing.
  Snapshot current = snapshot_of(std::nullopt, {});
  // Bus name and path of the registry's socket, taken from the Embed reply and reported as the
  // root's Parent; an empty name means there has been no reply yet.
  std::string parent_name;
  std::string parent_path = null_path;
  // Set by the registry through the Application Id property; 0 until it does.
  std::int32_t registry_id = 0;

  // A (so) reference to one of this bridge's objects, returned floating so the g_variant_new or
  // builder that takes it consumes it.
  GVariant* ref(const std::string& path) const { return g_variant_new("(so)", unique_name.c_str(), path.c_str()); }
  // The reference clients read as no object: an empty bus name and null_path.
  GVariant* null_ref() const { return g_variant_new("(so)", "", null_path); }

  // GetInterfaces, introspection and dispatch all use this list, so a call to an interface not in
  // it is rejected before any handler runs.
  std::vector<const char*> interfaces_of(const Published& object) const {
    if (object.path == root_path) return {accessible_iface, application_iface};
    std::vector<const char*> out{accessible_iface, component_iface};
    if (object.control_id) out.push_back(action_iface);
    return out;
  }

  // Looks the name up in info, so it returns null before run has parsed the XML.
  GDBusInterfaceInfo* interface(const char* name) const { return g_dbus_node_info_lookup_interface(info.get(), name); }

  // Extents in the coordinates a client asks for.
  std::optional<scene::Rect> extents(const Published& object, std::uint32_t coords) const {
    // Objects without extents have none in any coordinates; callers then use a zero rectangle or
    // report no hit.
    if (!object.extents) return std::nullopt;
    // Stored extents are window-relative, so Window returns them unchanged. Example:
    // (10,20)-(50,40) with the window at (100,200) gives (110,220)-(150,240) in Screen; with the
    // parent at (5,5) it gives (5,15)-(45,35) in Parent.
    auto r = *object.extents;
    double dx = 0, dy = 0;
    if (coords == static_cast<std::uint32_t>(Coords::Screen)) {
      dx = current.place.origin.x;
      dy = current.place.origin.y;
    } else if (coords == static_cast<std::uint32_t>(Coords::Parent)) {
      // A parent that is gone or has no extents leaves the offset at zero, as in Window.
      if (const auto* parent = current.find(object.parent); parent && parent->extents) {
        dx = -parent->extents->x0;
        dy = -parent->extents->y0;
      }
    }
    return scene::Rect{r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
  }

  // The deepest object under the point, or none.
  const Published* at_point(const Published& object, double x, double y, std::uint32_t coords) const {
    // Takes the first child, in order, whose rectangle holds the point, with half-open edges so x
    // == x1 is outside, then keeps descending. The object itself is not tested, so a point on it
    // but on no child gives none.
    for (const auto& child_path : object.children) {
      const auto* child = current.find(child_path);
      // Children may name paths the snapshot lacks; those are skipped.
      if (!child) continue;
      const auto r = extents(*child, coords);
      if (r && x >= r->x0 && x < r->x1 && y >= r->y0 && y < r->y1) {
        const auto* deeper = at_point(*child, x, y, coords);
        // A hit child with no deeper hit is itself the answer.
        return deeper ? deeper : child;
      }
    }
    return nullptr;
  }

  // Answers Accessible methods from the snapshot's record of the object; every reply is a tuple,
  // which is why single values are wrapped as (x).
  void accessible_call(const Published& object, const std::string& method, GVariant* parameters,
                       GDBusMethodInvocation* invocation) {
    if (method == "GetChildAtIndex") {
      gint32 index = 0;
      g_variant_get(parameters, "(i)", &index);
      // Negative or past-the-end indices get the null reference rather than an error.
      const bool inside = index >= 0 && static_cast<std::size_t>(index) < object.children.size();
      GVariant* child = inside ? ref(object.children[static_cast<std::size_t>(index)]) : null_ref();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(so))", child));
    } else if (method == "GetChildren") {
      GVariantBuilder children;
      g_variant_builder_init(&children, G_VARIANT_TYPE("a(so)"));
      for (const auto& child : object.children) g_variant_builder_add_value(&children, ref(child));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(so))", &children));
    } else if (method == "GetIndexInParent") {
      // The root, whose parent is empty, reports -1; other objects report their stored index.
      const gint32 index = object.parent.empty() ? -1 : object.index;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", index));
    } else if (method == "GetRelationSet") {
      // No relations are ever reported; the @ form gives the empty array its type.
      g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@a(ua(so)) [],)"));
    } else if (method == "GetRole") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", object.role));
    } else if (method == "GetRoleName" || method == "GetLocalizedRoleName") {
      // The localized and plain role names are the same text.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", role_name(object.role).c_str()));
    } else if (method == "GetState") {
      GVariantBuilder states;
      g_variant_builder_init(&states, G_VARIANT_TYPE("au"));
      // States are passed through as the stored 32-bit words, in order.
      for (const auto word : object.states) g_variant_builder_add(&states, "u", word);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(au)", &states));
    } else if (method == "GetAttributes") {
      GVariantBuilder attributes;
      g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
      // The only attribute is id, and only when the object has one.
      if (!object.accessible_id.empty()) g_variant_builder_add(&attributes, "{ss}", "id", object.accessible_id.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{ss})", &attributes));
    } else if (method == "GetApplication") {
      // The root object is the application for every object.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(so))", ref(root_path)));
    } else if (method == "GetInterfaces") {
      GVariantBuilder names;
      g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
      for (const auto* name : interfaces_of(object)) g_variant_builder_add(&names, "s", name);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
    }
  }

  // Answers Component methods, rounding positions and sizes from the double extents with whole.
  void component_call(const Published& object, const std::string& method, GVariant* parameters,
                      GDBusMethodInvocation* invocation) {
    // Computed for every method but used only by GetSize; size is the same in any coordinate type,
    // because only the origin moves.
    const auto window = extents(object, static_cast<std::uint32_t>(Coords::Window)).value_or(scene::Rect{});
    if (method == "GetExtents" || method == "GetPosition") {
      guint32 coords = 0;
      g_variant_get(parameters, "(u)", &coords);
      // Without extents the rectangle is zero, so both methods report zeros instead of an error.
      const auto r = extents(object, coords).value_or(scene::Rect{});
      // GetExtents wants x, y, width and height: (110.4,220.6)-(150.4,240.6) gives
      // (110,221,40,20).
      g_dbus_method_invocation_return_value(
          invocation, method == "GetExtents"
                          ? g_variant_new("((iiii))", whole(r.x0), whole(r.y0), whole(r.width()), whole(r.height()))
                          : g_variant_new("(ii)", whole(r.x0), whole(r.y0)));
    } else if (method == "GetSize") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ii)", whole(window.width()), whole(window.height())));
    } else if (method == "Contains" || method == "GetAccessibleAtPoint") {
      gint32 x = 0, y = 0;
      guint32 coords = 0;
      g_variant_get(parameters, "(iiu)", &x, &y, &coords);
      if (method == "Contains") {
        const auto r = extents(object, coords);
        // The integer point is compared against the unrounded edges, half-open as in at_point.
        const bool inside = r && x >= r->x0 && x < r->x1 && y >= r->y0 && y < r->y1;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", inside));
      } else {
        // The client's coordinate type is passed through, so the point and each child's extents
        // are compared in the same coordinates.
        const auto* found = at_point(object, x, y, coords);
        GVariant* reference = found ? ref(found->path) : null_ref();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(so))", reference));
      }
    } else if (method == "GetLayer") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", widget_layer));
    } else if (method == "GetMDIZOrder") {
      // Fixed answers: no z-order among siblings, focus cannot be grabbed this way, and every
      // object is opaque.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(n)", 0));
    } else if (method == "GrabFocus") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (method == "GetAlpha") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(d)", 1.0));
    }
  }

  // The dispatcher routes Action only to objects with a control_id, which is what lets DoAction
  // dereference it.
  void action_call(const Published& object, const std::string& method, GVariant* parameters,
                   GDBusMethodInvocation* invocation) {
    // Lists the single action: name click, the object's name as description, no key binding. It
    // takes no index, so it returns before the index check.
    if (method == "GetActions") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new_parsed("([(%s, %s, '')],)", press_action, object.name.c_str()));
      return;
    }
    gint32 index = 0;
    g_variant_get(parameters, "(i)", &index);
    // Every other Action method takes an index, and only 0 exists.
    if (index != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                 "a control has one action, at index 0");
      return;
    }
    if (method == "DoAction") {
      // Run on the UI thread; it answers once the control ran.
      bus::BusCall call(invocation, action_iface, method, parameters);
      // wake is called only when the Press was queued, so the UI thread is woken only when serve
      // has work to find.
      if (presses.send(Press{std::move(call), *object.control_id})) wake();
      return;
    }
    // GetName gives click, GetLocalizedName gives Press, GetDescription gives the control's name,
    // and the remaining method, GetKeyBinding, gives an empty string.
    const std::string text = method == "GetName"            ? press_action
                             : method == "GetLocalizedName" ? "Press"
                             : method == "GetDescription"   ? object.name
                                                            : "";
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", text.c_str()));
  }

  // GetLocale answers C; GetApplicationBusAddress is the only other method and gets an empty
  // string.
  void application_call(const std::string& method, GDBusMethodInvocation* invocation) {
    // Clients talk to the application on the accessibility bus itself: no address of its own.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", method == "GetLocale" ? "C" : ""));
  }

  // GDBus calls this for every method on every object; the user data is the Impl, set by
  // on_dispatch.
  static void on_method_call(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface_name,
                             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self_pointer) {
    auto& self = *static_cast<Impl*>(self_pointer);
    // Looked up in the current snapshot on each call, so an object removed by a later snapshot
    // answers UnknownObject even if a client still holds its reference.
    const auto* object = self.current.find(path);
    if (!object) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject",
                                                 "the object is gone");
      return;
    }
    const std::string iface = interface_name;
    // on_dispatch has already checked the interface against interfaces_of, so anything that is not
    // Accessible, Component or Action is Application on the root.
    if (iface == accessible_iface)
      self.accessible_call(*object, method, parameters, invocation);
    else if (iface == component_iface)
      self.component_call(*object, method, parameters, invocation);
    else if (iface == action_iface)
      self.action_call(*object, method, parameters, invocation);
    else
      self.application_call(method, invocation);
  }

  // Property reads, answered from the current snapshot in the same way as method calls.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface_name,
                                   const gchar* property, GError** error, gpointer self_pointer) {
    auto& self = *static_cast<Impl*>(self_pointer);
    const auto* object = self.current.find(path);
    if (!object) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the object is gone");
      return nullptr;
    }
    const std::string iface = interface_name;
    const std::string name = property;
    // The version property of every interface reads 1; it is checked before the interface name.
    if (name == "version") return g_variant_new_uint32(1);
    if (iface == accessible_iface) {
      if (name == "Name") return g_variant_new_string(object->name.c_str());
      if (name == "Description") return g_variant_new_string(object->description.c_str());
      // The root's parent is the registry's socket once Embed has answered, and the null reference
      // before then; other objects point at their parent path.
      if (name == "Parent") {
        if (object->parent.empty()) {
          return self.parent_name.empty() ? self.null_ref()
                                          : g_variant_new("(so)", self.parent_name.c_str(), self.parent_path.c_str());
        }
        return self.ref(object->parent);
      }
      if (name == "ChildCount") return g_variant_new_int32(static_cast<gint32>(object->children.size()));
      if (name == "Locale") return g_variant_new_string("C");
      if (name == "AccessibleId") return g_variant_new_string(object->accessible_id.c_str());
      // HelpText, the one Accessible property left, is always empty.
      return g_variant_new_string("");
    }
    // NActions, Action's only other property: 1 for a control, otherwise 0.
    if (iface == action_iface) return g_variant_new_int32(object->control_id ? 1 : 0);
    // From here the interface can only be Application.
    if (name == "ToolkitName") return g_variant_new_string("kavra");
    if (name == "InterfaceVersion") return g_variant_new_uint32(0);
    if (name == "Id") return g_variant_new_int32(self.registry_id);
    if (name == "AtspiVersion") return g_variant_new_string("2.1");
    // Version and ToolkitVersion both read 1.0.
    return g_variant_new_string("1.0");
  }

  // Only Id is accepted, matching the XML, which marks Id readwrite and every other property
  // read-only.
  static gboolean on_set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                  GVariant* value, GError** error, gpointer self_pointer) {
    if (g_strcmp0(property, "Id") != 0) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "read-only property");
      return FALSE;
    }
    // The registry numbers the applications it embeds.
    static_cast<Impl*>(self_pointer)->registry_id = g_variant_get_int32(value);
    return TRUE;
  }

  // One table serves all objects; on_dispatch pairs it with the Impl as user data.
  static constexpr GDBusInterfaceVTable object_vtable{
      &Impl::on_method_call, &Impl::on_get_property, &Impl::on_set_property, {}};

  // Lists every object in the current snapshot as a node name under the subtree.
  static gchar** on_enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer self_pointer) {
    const auto& objects = static_cast<Impl*>(self_pointer)->current.objects;
    // The extra zeroed slot ends the array with null, as GDBus requires; GDBus frees the array and
    // its strings.
    auto** names = g_new0(gchar*, objects.size() + 1);
    std::size_t i = 0;
    for (const auto& [path, object] : objects) {
      // Skips the prefix and its slash, so every key must be object_prefix, then a slash, then a
      // node name.
      names[i++] = g_strdup(path.c_str() + std::char_traits<char>::length(object_prefix) + 1);
    }
    return names;
  }

  // Subtree callbacks get the subtree's own path and the node's name under it.
  const Published* node_object(const gchar* node) const {
    // A null node is the subtree's own path, which has no object, so calls there find nothing.
    return node ? current.find(std::string(object_prefix) + "/" + node) : nullptr;
  }

  // Returns the interfaces of the node's object, each with a reference that GDBus releases;
  // unknown nodes get null.
  static GDBusInterfaceInfo** on_introspect(GDBusConnection*, const gchar*, const gchar*, const gchar* node,
                                            gpointer self_pointer) {
    auto& self = *static_cast<Impl*>(self_pointer);
    const auto* object = self.node_object(node);
    if (!object) return nullptr;
    const auto names = self.interfaces_of(*object);
    auto** infos = g_new0(GDBusInterfaceInfo*, names.size() + 1);
    // info is set before the subtree is registered, so it is in place for every lookup here.
    for (std::size_t i = 0; i < names.size(); ++i) infos[i] = g_dbus_interface_info_ref(self.interface(names[i]));
    return infos;
  }

  // Picks the vtable for a call or property access; returning null makes GDBus refuse the call,
  // which happens for unknown nodes and for interfaces the object does not offer.
  static const GDBusInterfaceVTable* on_dispatch(GDBusConnection*, const gchar*, const gchar*,
                                                 const gchar* interface_name, const gchar* node,
                                                 gpointer* out_user_data, gpointer self_pointer) {
    auto& self = *static_cast<Impl*>(self_pointer);
    const auto* object = self.node_object(node);
    if (!object) return nullptr;
    const auto names = self.interfaces_of(*object);
    if (std::ranges::find_if(names, [&](const char* n) { return g_strcmp0(n, interface_name) == 0; }) == names.end()) {
      return nullptr;
    }
    *out_user_data = self_pointer;
    return &object_vtable;
  }

  // Completion of the Embed call: the reply names the registry's socket, stored as the root's
  // Parent.
  static void on_embedded(GObject* source, GAsyncResult* result, gpointer self_pointer) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      // A refused or failed Embed is only logged; the bridge keeps serving, and the root's Parent
      // stays the null reference.
      spdlog::info("the accessibility registry did not take the application: {}", error->message);
      return;
    }
    auto& self = *static_cast<Impl*>(self_pointer);
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    // The &s and &o forms borrow from reply, so they are copied into the strings below before
    // reply is freed at scope end.
    g_variant_get(reply, "((&s&o))", &name, &path);
    self.parent_name = name;
    self.parent_path = path;
  }

  // Sends one Object event from the event's path to any listener, carrying detail, detail1, a
  // detail2 of 0, the any-data variant and an empty property dictionary.
  void emit(const Event& event) {
    GVariant* any = nullptr;
    // The any-data depends on the signal: a reference to the child for ChildrenChanged, the
    // property name for PropertyChange, and int 0 for every other signal.
    if (event.signal == "ChildrenChanged")
      any = g_variant_new_variant(ref(event.child));
    else if (event.signal == "PropertyChange")
      any = g_variant_new_variant(g_variant_new_string(event.name.c_str()));
    else
      any = g_variant_new_variant(g_variant_new_int32(0));
    g_dbus_connection_emit_signal(connection.get(), nullptr, event.path.c_str(), event_iface, event.signal.c_str(),
                                  g_variant_new("(siiv@a{sv})", event.detail.c_str(), event.detail1, 0, any,
                                                g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                  nullptr);
  }

  // Takes the newest tree the UI thread handed over and tells clients what changed.
  static gboolean on_snapshots(gpointer self_pointer) {
    auto& self = *static_cast<Impl*>(self_pointer);
    std::optional<Snapshot> newest;
    // Drains the channel and keeps only the last snapshot, so trees sent in between are never
    // diffed; the loop also stops once snapshots has been reset.
    while (self.snapshots) {
      auto received = self.snapshots->try_recv();
      auto* snapshot = std::get_if<Snapshot>(&received);
      if (!snapshot) break;
      newest = std::move(*snapshot);
    }
    // Several idle sources may be queued for one batch; the later ones find the channel empty and
    // are removed.
    if (!newest) return G_SOURCE_REMOVE;
    // Events are computed against the old tree before it is replaced and emitted after, so calls
    // handled afterwards see the tree the events describe.
    const auto events = events_between(self.current, *newest);
    self.current = std::move(*newest);
    for (const auto& event : events) self.emit(event);
    // One-shot: publish attaches a fresh source for each snapshot it sends.
    return G_SOURCE_REMOVE;
  }

  // The accessibility bus's address from the session bus; none without one.
  static std::optional<std::string> accessibility_address() {
    g_autoptr(GError) error = nullptr;
    // Uses blocking calls, but this runs on the bridge's thread, so the UI thread does not wait on
    // it.
    g_autoptr(GDBusConnection) session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
      spdlog::debug("no session bus, no accessibility bus: {}", error->message);
      return std::nullopt;
    }
    // Asks the accessibility bus launcher on the session bus for the address, waiting at most 5000
    // ms.
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
      spdlog::debug("no accessibility bus: {}", error->message);
      return std::nullopt;
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    // The borrowed address is copied into the returned string before reply is freed.
    return address;
  }

  bool connect() {
    const auto address = accessibility_address();
    if (!address) return false;
    g_autoptr(GError) error = nullptr;
    // A message bus connection, so GDBus registers with the bus and the connection gets the unique
    // name read below.
    connection.reset(g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection) {
      spdlog::info("cannot reach the accessibility bus at {}: {}", *address, error->message);
      return false;
    }
    // Kept for every reference ref builds, so clients can call back to this connection.
    unique_name = g_dbus_connection_get_unique_name(connection.get());
    return true;
  }

  void run() {
    // Pushed first, so the subtree and the Embed call, which GDBus ties to the thread-default
    // context when they are set up, deliver their callbacks into this context and so onto this
    // thread.
    g_main_context_push_thread_default(context.get());
    if (!connect()) {
      // Nothing to publish to: what the UI thread hands over from now on is dropped.
      snapshots.reset();
      // The context is popped on this early path too; the loop never runs, so the thread ends here
      // and the destructor's join returns at once.
      g_main_context_pop_thread_default(context.get());
      return;
    }
    info.reset(g_dbus_node_info_new_for_xml(interfaces_xml, nullptr));
    // Static, because GDBus keeps this pointer for as long as the subtree is registered.
    static const GDBusSubtreeVTable subtree_vtable{&Impl::on_enumerate, &Impl::on_introspect, &Impl::on_dispatch, {}};
    g_autoptr(GError) error = nullptr;
    // DISPATCH_TO_UNENUMERATED_NODES lets calls reach objects through on_dispatch whether or not
    // on_enumerate listed them.
    const guint subtree =
        g_dbus_connection_register_subtree(connection.get(), object_prefix, &subtree_vtable,
                                           G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this, nullptr, &error);
    // If registration failed, the loop is not run and the thread goes straight to closing the
    // connection.
    if (subtree == 0) {
      spdlog::warn("cannot publish the accessibility tree: {}", error->message);
    } else {
      // Asynchronously: the registry calls back into the application before it answers.
      g_dbus_connection_call(connection.get(), registry_name, root_path, "org.a11y.atspi.Socket", "Embed",
                             g_variant_new("((so))", unique_name.c_str(), root_path), G_VARIANT_TYPE("((so))"),
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &Impl::on_embedded, this);
      // Takes what the UI thread has sent so far before the loop starts; once the loop runs, the
      // registry's calls are dispatched at a higher priority than the idle sources that carry
      // snapshots.
      on_snapshots(this);
      // Blocks until the destructor's idle source quits the loop.
      g_main_loop_run(loop.get());
      g_dbus_connection_unregister_subtree(connection.get(), subtree);
    }
    // Flushes queued replies and signals before closing, then drops the connection and info while
    // the context is still the thread default.
    g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    connection.reset();
    info.reset();
    g_main_context_pop_thread_default(context.get());
  }
};

// Creates both channels and splits their ends: Impl gets the snapshot receiver and the press
// sender, and the Bridge gets the other two.
std::unique_ptr<Bridge> Bridge::start(std::function<void()> wake) {
  auto [snapshot_sender, snapshot_receiver] = sync::channel<Snapshot>();
  auto [press_sender, press_receiver] = sync::channel<Press>();
  auto impl = std::make_unique<Impl>(std::move(snapshot_receiver), std::move(press_sender), std::move(wake));
  Impl* raw = impl.get();
  // The thread captures a raw pointer; the Impl lives in the Bridge, whose destructor joins the
  // thread before impl_ is freed.
  impl->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<Bridge>(new Bridge(std::move(impl), std::move(snapshot_sender), std::move(press_receiver)));
}

Bridge::Bridge(std::unique_ptr<Impl> impl, sync::Sender<Snapshot> snapshots, sync::Receiver<Press> presses)
    : impl_(std::move(impl)), snapshots_(std::move(snapshots)), presses_(std::move(presses)) {}

Bridge::~Bridge() {
  // Through an idle source, like the snapshots: one that runs only in the bridge's loop, so a
  // loop that is yet to start quits as soon as it does.
  g_autoptr(GSource) source = g_idle_source_new();
  // The lambda has no captures, so it converts to the plain function pointer that GSourceFunc
  // needs; the loop is passed as user data.
  g_source_set_callback(
      source,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop.get(), nullptr);
  // Attaching gives the context its own reference, so g_autoptr can drop the local one.
  g_source_attach(source, impl_->context.get());
  // Joining waits until run has torn the connection down, so no callback can touch Impl after
  // this.
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Called on the UI thread with a tree and the window place; a repeat of the last pair is not sent.
void Bridge::publish(const std::optional<a11y::AccessNode>& tree, const WindowPlace& place) {
  // last_tree_ holds nothing before the first call, so the first tree is always sent; a reset
  // snapshots_ means the bridge has no bus, and publishing stops for good.
  if (!snapshots_ || (last_tree_ && *last_tree_ == tree && last_place_ == place)) return;
  last_tree_ = tree;
  last_place_ = place;
  // The pair is recorded before sending, so a refused send is not retried with the same tree.
  if (!snapshots_->send(snapshot_of(tree, place))) {
    // The bridge found no accessibility bus.
    snapshots_.reset();
    return;
  }
  // An idle source of the bridge's own context: it runs there, never on this thread.
  g_autoptr(GSource) source = g_idle_source_new();
  // on_snapshots gets impl_ itself as user data; because it drains the channel, one source may
  // handle several snapshots.
  g_source_set_callback(source, &Impl::on_snapshots, impl_.get(), nullptr);
  g_source_attach(source, impl_->context.get());
}

// Called on the UI thread to run queued DoAction calls; returns whether at least one ran.
bool Bridge::serve(app::App& host) {
  bool ran = false;
  while (true) {
    auto received = presses_.try_recv();
    auto* press = std::get_if<Press>(&received);
    if (!press) break;
    // Each press activates its control as an assistive activation against the host's state, and
    // the resulting bool is the DoAction reply.
    const bool done = host.toolkit_app().activate_control(press->control_id, app::Activation::Assistive, host.state());
    // The reply is sent from this thread through the BusCall built on the bridge's thread.
    press->call.reply(g_variant_new("(b)", done));
    ran = true;
  }
  return ran;
}

}  // namespace kavra_ui::atspi
