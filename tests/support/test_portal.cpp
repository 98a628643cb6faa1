#include "support/test_portal.h"

#include <stdexcept>
#include <utility>

#include "support/private_bus.h"

namespace maps::test {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// The interface descriptions come from the system's D-Bus interface directory, so the fake serves
// the same signatures as the real portal.
constexpr const char* kInterfaces = "/usr/share/dbus-1/interfaces/";

// The published description of `interface`, read from the file of the same name.
GDBusNodeInfo* load_description(const std::string& interface) {
  const std::string path = kInterfaces + interface + ".xml";
  gchar* xml = nullptr;
  GError* error = nullptr;
  GDBusNodeInfo* node = nullptr;
  if (g_file_get_contents(path.c_str(), &xml, nullptr, &error)) {
    node = g_dbus_node_info_new_for_xml(xml, &error);
    g_free(xml);
  }
  if (node == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("test portal: " + path + ": " + message);
  }
  return node;
}

std::string sender_part(const gchar* sender) {
  // Drops the leading ':' of a unique bus name and turns its dots into underscores, as portal
  // handle paths do: ':1.42' becomes '1_42'.
  std::string part = sender + 1;
  for (char& c : part) {
    if (c == '.') c = '_';
  }
  return part;
}

// String values keep their text, and every other value is printed in GVariant text form; each
// option also records its type string. A repeated key keeps its first value, because emplace does
// not overwrite.
std::map<std::string, OptionValue> options_of(GVariant* dict) {
  std::map<std::string, OptionValue> options;
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The &s format borrows the key from the dictionary, while each value arrives as a new reference
  // that is released at the end of the pass.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    OptionValue option{g_variant_get_type_string(value), {}};
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      option.value = g_variant_get_string(value, nullptr);
    } else {
      gchar* printed = g_variant_print(value, FALSE);
      option.value = printed;
      g_free(printed);
    }
    options.emplace(key, std::move(option));
    g_variant_unref(value);
  }
  return options;
}

void on_method_call(GDBusConnection*, const gchar* sender, const gchar* object_path, const gchar* interface,
                    const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  // `data` is the TestPortal passed when the object was registered.
  static_cast<TestPortal*>(data)->handle_call(sender, object_path, interface, method, params, invocation);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                          gpointer) {
  return g_variant_new_uint32(1);  // "version", the only property of both interfaces
}

const GDBusInterfaceVTable kVTable{on_method_call, on_get_property, nullptr, {}};

// Returns G_SOURCE_REMOVE so the invoked quit runs only once.
gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

TestPortal::TestPortal(std::string bus_address, PortalScript script)
    : script_(std::move(script)), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  std::promise<std::string> ready;
  std::future<std::string> started = ready.get_future();
  // bus_address and ready are captured by reference. The constructor blocks on started.get() until
  // run has set the promise, and run uses neither of them after that point.
  thread_ = std::thread([this, &bus_address, &ready] { run(bus_address, ready); });
  const std::string failure = started.get();
  // On failure the thread has already run teardown and is ending, so it is joined and the loop and
  // context are released here, because the destructor does not run for a constructor that throws.
  if (!failure.empty()) {
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    throw std::runtime_error(failure);
  }
}

TestPortal::~TestPortal() {
  // Quits from inside the loop, so that a quit can never come before the loop runs.
  g_main_context_invoke(context_, quit_loop, loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void TestPortal::run(const std::string& bus_address, std::promise<std::string>& ready) {
  // Makes context_ the thread default, so the connection and sources created in setup dispatch on
  // this loop.
  g_main_context_push_thread_default(context_);
  std::string failure;
  try {
    setup(bus_address);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  const bool serving = failure.empty();
  // The promise is set exactly once, whether setup succeeded or failed, which unblocks the
  // constructor.
  ready.set_value(std::move(failure));
  if (serving) g_main_loop_run(loop_);
  // Runs after the loop quits, or straight away when setup failed part-way, so each of its steps
  // checks what exists.
  teardown();
  g_main_context_pop_thread_default(context_);
}

void TestPortal::setup(const std::string& bus_address) {
  bus_ = kavra_test::connect_to_bus(bus_address, "test portal");
  location_xml_ = load_description("org.freedesktop.portal.Location");
  session_xml_ = load_description("org.freedesktop.portal.Session");
  registrations_.push_back(g_dbus_connection_register_object(
      bus_, kPortalPath, g_dbus_node_info_lookup_interface(location_xml_, "org.freedesktop.portal.Location"), &kVTable,
      this, nullptr, nullptr));
  GVariant* owned =
      g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", kPortalName, 4u /* do not queue */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  guint32 answer = 0;
  if (owned != nullptr) {
    g_variant_get(owned, "(u)", &answer);
    g_variant_unref(owned);
  }
  // A reply of 1 means the connection became the name's primary owner; any other reply, or a
  // failed call, is a setup failure.
  if (answer != 1) throw std::runtime_error("test portal: could not own the portal's name");
}

void TestPortal::teardown() {
  // Start calls that the script never answered are failed, so the client is not left waiting.
  for (const auto& play : plays_) {
    if (play->invocation != nullptr) {
      g_dbus_method_invocation_return_dbus_error(std::exchange(play->invocation, nullptr),
                                                 "org.freedesktop.DBus.Error.Failed", "the test portal stopped");
    }
  }
  if (bus_ != nullptr) {
    for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  // Dispatches anything still pending on this context before the interface descriptions are
  // released.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  if (location_xml_ != nullptr) g_dbus_node_info_unref(location_xml_);
  if (session_xml_ != nullptr) g_dbus_node_info_unref(session_xml_);
}

// Returns a copy taken under the lock, so the test can read it while the portal thread keeps
// recording.
std::vector<PortalCall> TestPortal::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Filters the copy returned by calls(), so the lock is taken only once.
std::vector<PortalCall> TestPortal::calls_of(const std::string& method) const {
  std::vector<PortalCall> found;
  for (PortalCall& call : calls()) {
    if (call.method == method) found.push_back(std::move(call));
  }
  return found;
}

void TestPortal::record(PortalCall call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

void TestPortal::handle_call(const gchar* sender, const gchar* object_path, const gchar*, const gchar* method,
                             GVariant* params, GDBusMethodInvocation* invocation) {
  const std::string name = method;
  // Dispatches by method name alone; the interface is not consulted.
  if (name == "CreateSession") {
    create_session(sender, params, invocation);
  } else if (name == "Start") {
    start(sender, params, invocation);
  } else if (name == "Close") {
    close_session(object_path, invocation);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "the test portal does not serve this method");
  }
}

// Records the options first. With a scripted error the call fails with NotAllowed and no session
// is created. Otherwise it answers with a path built from the sender and session_handle_token (or
// "portal"): sender ":1.7" with token "s1" gives /org/freedesktop/portal/desktop/session/1_7/s1.
// It registers the Session interface at that path so that Close reaches close_session.
void TestPortal::create_session(const gchar* sender, GVariant* params, GDBusMethodInvocation* invocation) {
  GVariant* options = g_variant_get_child_value(params, 0);
  PortalCall call{"CreateSession", kPortalPath, {}, {}, options_of(options), {}};
  g_variant_unref(options);
  if (!script_.create_session_error.empty()) {
    record(std::move(call));
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotAllowed",
                                               script_.create_session_error.c_str());
    return;
  }
  const auto token = call.options.find("session_handle_token");
  call.returned_path = std::string(kPortalPath) + "/session/" + sender_part(sender) + "/" +
                       (token == call.options.end() ? "portal" : token->second.value);
  registrations_.push_back(g_dbus_connection_register_object(
      bus_, call.returned_path.c_str(),
      g_dbus_node_info_lookup_interface(session_xml_, "org.freedesktop.portal.Session"), &kVTable, this, nullptr,
      nullptr));
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", call.returned_path.c_str()));
  record(std::move(call));
}

// The request path is built from the sender and handle_token, unless the script asks for the
// portal's own paths r1, r2 and so on, counted by own_requests_. A Play holds the pending
// invocation and both paths, and play() starts the script for it.
void TestPortal::start(const gchar* sender, GVariant* params, GDBusMethodInvocation* invocation) {
  const gchar* session = nullptr;
  const gchar* parent_window = nullptr;
  GVariant* options = nullptr;
  // The &o and &s formats borrow from params, while @a{sv} gives a new reference that is released
  // below.
  g_variant_get(params, "(&o&s@a{sv})", &session, &parent_window, &options);
  PortalCall call{"Start", kPortalPath, session, parent_window, options_of(options), {}};
  g_variant_unref(options);
  const auto token = call.options.find("handle_token");
  if (script_.own_request_path) {
    call.returned_path = std::string(kPortalPath) + "/request/portal/r" + std::to_string(++own_requests_);
  } else {
    call.returned_path = std::string(kPortalPath) + "/request/" + sender_part(sender) + "/" +
                         (token == call.options.end() ? "portal" : token->second.value);
  }
  // Each Play is held on the heap in plays_, so the pointer handed to timeout sources stays valid
  // as more Start calls arrive.
  plays_.push_back(std::make_unique<Play>(Play{this, invocation, sender, session, call.returned_path, 0}));
  record(std::move(call));
  play(plays_.back().get());
}

void TestPortal::close_session(const gchar* object_path, GDBusMethodInvocation* invocation) {
  record(PortalCall{"Close", object_path, {}, {}, {}, {}});
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void TestPortal::play(Play* play) {
  // One timeout is scheduled per step, and each fires play_next, which performs the event and
  // schedules the next one, so delays add up from Start: steps of 10 ms and 20 ms fire at 10 ms
  // and 30 ms.
  if (play->next < script_.after_start.size()) {
    const auto delay = script_.after_start[play->next].delay;
    GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
    g_source_set_callback(source, play_next, play, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
  } else if (play->invocation != nullptr) {
    // A script that never answers the call still lets it return.
    g_dbus_method_invocation_return_value(std::exchange(play->invocation, nullptr),
                                          g_variant_new("(o)", play->request.c_str()));
  }
}

gboolean TestPortal::play_next(gpointer data) {
  Play* play = static_cast<Play*>(data);
  TestPortal* portal = play->portal;
  // next is advanced before perform, so the following play() looks at the event after this one.
  portal->perform(play, portal->script_.after_start[play->next++]);
  portal->play(play);
  return G_SOURCE_REMOVE;
}

void TestPortal::perform(Play* play, const PortalEvent& event) {
  // Signals are sent only to the caller of Start.
  const char* to = play->sender.c_str();
  switch (event.kind) {
    case PortalEvent::Kind::ReplyToStart:
      // std::exchange clears the invocation, so play() and teardown do not answer it a second
      // time.
      g_dbus_method_invocation_return_value(std::exchange(play->invocation, nullptr),
                                            g_variant_new("(o)", play->request.c_str()));
      break;
    case PortalEvent::Kind::FailStart:
      g_dbus_method_invocation_return_dbus_error(std::exchange(play->invocation, nullptr),
                                                 "org.freedesktop.portal.Error.Failed", "the location service failed");
      break;
    case PortalEvent::Kind::Respond:
      // event.response becomes the Response code, and the results dictionary is empty.
      g_dbus_connection_emit_signal(bus_, to, play->request.c_str(), "org.freedesktop.portal.Request", "Response",
                                    g_variant_new("(ua{sv})", event.response, nullptr), nullptr);
      break;
    case PortalEvent::Kind::Update: {
      GVariantBuilder location;
      g_variant_builder_init(&location, G_VARIANT_TYPE_VARDICT);
      // Latitude, longitude and accuracy come from the script's fix; the other fields are fixed
      // values.
      g_variant_builder_add(&location, "{sv}", "Latitude", g_variant_new_double(script_.fix.latitude));
      g_variant_builder_add(&location, "{sv}", "Longitude", g_variant_new_double(script_.fix.longitude));
      g_variant_builder_add(&location, "{sv}", "Altitude", g_variant_new_double(519.0));
      g_variant_builder_add(&location, "{sv}", "Accuracy", g_variant_new_double(script_.fix.accuracy));
      g_variant_builder_add(&location, "{sv}", "Speed", g_variant_new_double(-1.0));
      g_variant_builder_add(&location, "{sv}", "Heading", g_variant_new_double(-1.0));
      g_variant_builder_add(&location, "{sv}", "Timestamp", g_variant_new("(tt)", guint64{1'800'000'000}, guint64{0}));
      g_dbus_connection_emit_signal(bus_, to, kPortalPath, "org.freedesktop.portal.Location", "LocationUpdated",
                                    g_variant_new("(oa{sv})", play->session.c_str(), &location), nullptr);
      break;
    }
    case PortalEvent::Kind::CloseSession:
      g_dbus_connection_emit_signal(bus_, to, play->session.c_str(), "org.freedesktop.portal.Session", "Closed",
                                    g_variant_new("(a{sv})", nullptr), nullptr);
      break;
    case PortalEvent::Kind::LeaveBus: {
      // Releasing the name lets a test see the portal disappear from the bus; the reply is not
      // checked.
      GVariant* released = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
          g_variant_new("(s)", kPortalName), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (released != nullptr) g_variant_unref(released);
      break;
    }
  }
}

}  // namespace maps::test
