/*
 * Answers the desktop shell's bus calls against the application host. serve_bus_call picks a
 * serve_ helper by interface and method name. Each helper unpacks the call's GVariant arguments
 * and calls into the ToolkitApp or the action executor, then answers with reply or fail. Resources
 * and action specifications go out as compact JSON text built by resource_json and spec_json.
 * Desktop action names come back to action ids through desktop_action_name and action_for_name.
 */
#include "kavra_ui/window/shell_bridge.h"

#include <gio/gio.h>

#include <cstring>

#include "kavra_actions/context.h"
#include "kavra_actions/executor.h"

namespace kavra_ui::window {

namespace {

using kavra_actions::resource::ActionSpec;
using kavra_actions::resource::Resource;
using nlohmann::ordered_json;

constexpr const char* error_failed = "org.freedesktop.DBus.Error.Failed";
constexpr const char* error_not_supported = "org.freedesktop.DBus.Error.NotSupported";
constexpr const char* error_invalid_args = "org.freedesktop.DBus.Error.InvalidArgs";
// Key in ActivateAction's platform data under which the shell may pass an invocation token as a
// bytestring.
constexpr const char* token_key = "invocation-token";

// Builds an action specification's JSON with fixed keys. A missing action, param, scope or
// unavailable reason becomes null rather than being left out. The payload bytes are sent as a
// string, and any confirmation other than Ask reads "none".
ordered_json spec_json(const ActionSpec& spec) {
  const auto& contract = spec.contract();
  ordered_json out{{"id", spec.id()}, {"label", spec.label()}, {"kind", spec.kind()}};
  out["payload"] = spec.action()
                       ? ordered_json(std::string(spec.action()->payload.begin(), spec.action()->payload.end()))
                       : ordered_json(nullptr);
  out["param"] = spec.param() ? ordered_json{{"name", spec.param()->name},
                                             {"label", spec.param()->label},
                                             {"example", spec.param()->example}}
                              : ordered_json(nullptr);
  ordered_json c{{"scope", nullptr},
                 {"level", contract.level},
                 {"confirmation", contract.confirmation == kavra_actions::resource::Confirmation::Ask ? "ask" : "none"},
                 {"deferred", contract.deferred},
                 {"takes_input", contract.takes_input},
                 {"unavailable", nullptr}};
  if (contract.scope) c["scope"] = {{"application", contract.scope->application}, {"domain", contract.scope->domain}};
  if (contract.unavailable) {
    c["unavailable"] = {{"code", contract.unavailable->code}, {"message", contract.unavailable->message}};
  }
  out["contract"] = std::move(c);
  return out;
}

// Compact output (indent -1) without ASCII escaping; invalid UTF-8 is replaced with U+FFFD instead
// of throwing, so a payload holding arbitrary bytes still dumps.
std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Copies an "ay" variant's bytes out, one byte per element; an empty array gives an empty vector.
std::vector<std::uint8_t> bytes_of(GVariant* ay) {
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(ay, &size, 1));
  return {data, data + size};
}

// Defaults to a plain call with no args and no token; read_action_request fills in only what the
// call carries.
struct ActionRequest {
  app::ActionInput input = app::ActionInput::Plain;
  std::vector<std::uint8_t> args;
  std::optional<app::InvocationToken> token;
};

// The parameter is absent (plain), a text (sent as a JSON string) or bytes (sent as they are).
std::optional<ActionRequest> read_action_request(GVariant* parameter_array, GVariant* platform_data) {
  ActionRequest out;
  // Only the first element of the "av" array is read; any further ones are ignored.
  if (g_variant_n_children(parameter_array) > 0) {
    g_autoptr(GVariant) boxed = g_variant_get_child_value(parameter_array, 0);
    g_autoptr(GVariant) value = g_variant_get_variant(boxed);
    out.input = app::ActionInput::WithArgs;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      // Text is re-encoded as a JSON string, so hi arrives as the four bytes "hi" including the
      // quotes.
      const auto json = ordered_json(g_variant_get_string(value, nullptr))
                            .dump(-1, ' ', false, ordered_json::error_handler_t::replace);
      out.args.assign(json.begin(), json.end());
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
      out.args = bytes_of(value);
    } else {
      // Any other variant type rejects the whole request, not just the parameter.
      return std::nullopt;
    }
  }
  // A missing key and a value of another type both give null, so a token that is not a bytestring
  // is ignored rather than refused.
  g_autoptr(GVariant) token = g_variant_lookup_value(platform_data, token_key, G_VARIANT_TYPE_BYTESTRING);
  if (token != nullptr) {
    const auto bytes = bytes_of(token);
    // A token must be exactly 16 bytes; any other length rejects the request.
    if (bytes.size() != 16) return std::nullopt;
    app::InvocationToken t{};
    std::memcpy(t.data(), bytes.data(), t.size());
    out.token = t;
  }
  return out;
}

// Serves ActivateAction with arguments (s av a{sv}). A call with a token goes through
// handle_action_in_context, one without through handle_action. Success replies empty, a refusal or
// error fails, and NotHandled falls through to NotSupported.
void serve_activate_action(bus::BusCall& call, app::App& host) {
  const gchar* name = nullptr;
  g_autoptr(GVariant) parameter = nullptr;
  g_autoptr(GVariant) platform = nullptr;
  g_variant_get(call.parameters(), "(&s@av@a{sv})", &name, &parameter, &platform);
  // A desktop name such as "maps-locate" resolves to its action id. A name matching nothing passes
  // on unchanged, so the error message shows what the shell sent.
  const std::string action_id = action_for_name(host.toolkit_app(), name).value_or(name);
  const auto request = read_action_request(parameter, platform);
  if (!request) {
    call.fail(error_invalid_args, "the parameter must be a text or bytes and the token 16 bytes");
    return;
  }
  auto& app = host.toolkit_app();
  if (request->token) {
    const auto outcome =
        app.handle_action_in_context(*request->token, request->input, action_id, request->args, host.state());
    switch (outcome.kind) {
      case app::InvocationOutcome::Kind::Completed:
      // Accepted is answered like Completed; the outcome can be fetched later through
      // TakeInvocationResult.
      case app::InvocationOutcome::Kind::Accepted: call.reply(nullptr); return;
      case app::InvocationOutcome::Kind::Refused: call.fail(error_failed, outcome.message); return;
      case app::InvocationOutcome::Kind::NotHandled: break;
    }
  } else {
    const auto outcome = app.handle_action(request->input, action_id, request->args, host.state());
    switch (outcome.kind) {
      case app::ActionOutcome::Kind::Handled: call.reply(nullptr); return;
      case app::ActionOutcome::Kind::Error: call.fail(error_failed, outcome.error); return;
      case app::ActionOutcome::Kind::NotHandled: break;
    }
  }
  call.fail(error_not_supported, "action not handled: " + action_id);
}

// Serves InvokeAction (s ay): the kind and payload are dispatched through the registry on a bus
// transport tagged with the document's actor id. The context label is the kind humanized, and the
// origin is "desktop-shell".
void serve_invoke(bus::BusCall& call, app::App& host) {
  const gchar* kind = nullptr;
  g_autoptr(GVariant) payload = nullptr;
  g_variant_get(call.parameters(), "(&s@ay)", &kind, &payload);
  kavra_actions::action::EncodedAction encoded{kind, bytes_of(payload)};
  auto& state = host.state();
  kavra_actions::context::ActionContext context{.label = kavra_actions::context::humanize_identifier(encoded.kind),
                                                .origin = "desktop-shell"};
  const auto result = kavra_actions::executor::dispatch_by_with_context(
      state.registry(), state.document(), encoded, nullptr,
      kavra_actions::executor::Transport::bus(state.document().actor_id()), context);
  if (!result) {
    call.fail(error_failed, result.error().display());
    return;
  }
  call.reply(nullptr);
}

// Serves TakeInvocationResult (ay) and replies (bbs): whether a result was there, whether it
// succeeded, and its value or error text.
void serve_take_result(bus::BusCall& call, app::App& host) {
  g_autoptr(GVariant) token_bytes = nullptr;
  g_variant_get(call.parameters(), "(@ay)", &token_bytes);
  const auto bytes = bytes_of(token_bytes);
  if (bytes.size() != 16) {
    call.fail(error_invalid_args, "an invocation token has 16 bytes");
    return;
  }
  app::InvocationToken token{};
  std::memcpy(token.data(), bytes.data(), token.size());
  const auto result = host.toolkit_app().take_invocation_result(token);
  if (!result) {
    // No stored result for this token gives false, false and an empty text.
    call.reply(g_variant_new("(bbs)", FALSE, FALSE, ""));
    return;
  }
  const std::string& text = result->has_value() ? result->value() : result->error();
  call.reply(g_variant_new("(bbs)", TRUE, result->has_value() ? TRUE : FALSE, text.c_str()));
}

// Serves ListResources (su) with a cursor and a limit, and replies (ssb): the page's resources as
// a JSON array, the next cursor, and whether the listing is complete.
void serve_list(bus::BusCall& call, app::App& host) {
  const gchar* cursor = nullptr;
  guint32 limit = 0;
  g_variant_get(call.parameters(), "(&su)", &cursor, &limit);
  const auto page = host.toolkit_app().list_resources_page(host.state(), {cursor, limit});
  auto list = ordered_json::array();
  for (const auto& resource : page.resources) list.push_back(resource_json(resource));
  call.reply(g_variant_new("(ssb)", dump(list).c_str(), page.next_cursor.c_str(), page.complete ? TRUE : FALSE));
}

// Serves ResolveResource (s); replies (bs) with a found flag and the resource's JSON, or an empty
// string when none matches.
void serve_resolve(bus::BusCall& call, app::App& host) {
  const gchar* uri = nullptr;
  g_variant_get(call.parameters(), "(&s)", &uri);
  const auto resource = host.toolkit_app().resolve_resource(host.state(), uri);
  call.reply(g_variant_new("(bs)", resource ? TRUE : FALSE, resource ? dump(resource_json(*resource)).c_str() : ""));
}

}  // namespace

// Recurses into children, so the output nests as deep as the resource tree; ordered_json keeps the
// key order id, kind, name, children, actions.
ordered_json resource_json(const Resource& resource) {
  ordered_json out{{"id", resource.id}, {"kind", resource.kind}, {"name", resource.name}};
  auto children = ordered_json::array();
  for (const auto& child : resource.children) children.push_back(resource_json(child));
  auto actions = ordered_json::array();
  for (const auto& spec : resource.actions) actions.push_back(spec_json(spec));
  out["children"] = std::move(children);
  out["actions"] = std::move(actions);
  return out;
}

// Works byte by byte, so length is kept and each byte of a multi-byte UTF-8 character becomes its
// own '-'. Distinct ids can share a name ("a.b" and "a_b" both give "a-b").
std::string desktop_action_name(std::string_view action_id) {
  std::string out(action_id);
  for (char& c : out) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!kept) c = '-';
  }
  return out;
}

std::optional<std::string> action_for_name(const app::ToolkitApp& app, std::string_view name) {
  // An exact action id wins over a desktop-name match.
  if (app.has_action(name)) return std::string(name);
  for (auto& id : app.action_ids()) {
    // When several ids share one desktop name, the first in action_ids order is chosen.
    if (desktop_action_name(id) == name) return std::move(id);
  }
  return std::nullopt;
}

// Only Activate and ActivateAction are tied to org.freedesktop.Application; the other four methods
// are matched by name on any interface.
void serve_bus_call(bus::BusCall& call, app::App& host, const std::function<void()>& activate) {
  const auto& method = call.method();
  if (call.interface() == "org.freedesktop.Application") {
    if (method == "Activate") {
      activate();
      call.reply(nullptr);
    } else if (method == "ActivateAction") {
      serve_activate_action(call, host);
    }
  } else if (method == "ListResources") {
    serve_list(call, host);
  } else if (method == "ResolveResource") {
    serve_resolve(call, host);
  } else if (method == "InvokeAction") {
    serve_invoke(call, host);
  } else if (method == "TakeInvocationResult") {
    serve_take_result(call, host);
  }
  // Methods not matched above are answered with UnknownMethod and the method's name.
  call.fail("org.freedesktop.DBus.Error.UnknownMethod", "unknown method " + method);
}

}  // namespace kavra_ui::window
