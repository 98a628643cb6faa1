// A small application for the launcher's tests: it keeps notes in the document, offers
// them as resources, answers a few named actions (one of them asynchronously) and paints
// a frame whose colour shows the theme. A text field writes what is typed into it to the
// note "typed" on Enter, and a card can be floated onto the desktop and dragged, its
// placement and the host's events offered as the resource "probe.floating". "probe.reply"
// starts a worker that answers on a channel a moment later; the probe waits for it without
// ticking and says on its standard error when it has drawn the answer.

#include <chrono>
#include <cstdio>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "kavra_actions/resource.h"
#include "kavra_ui/action_host/action_host.h"
#include "kavra_ui/doc/document.h"
#include "kavra_ui/floating/placement.h"
#include "kavra_ui/fs/atomic_write.h"
#include "kavra_ui/launch/frame.h"
#include "kavra_ui/launch/launch.h"
#include "kavra_ui/render/offscreen_renderer.h"
#include "kavra_ui/sync/channel.h"
#include "kavra_ui/widget/event_scope.h"
#include "kavra_ui/widget/text_input.h"

namespace probe {

using kavra_actions::action::Action;
using kavra_actions::action::ActionError;
using kavra_actions::action::EncodedAction;
using kavra_ui::doc::Document;
using kavra_ui::doc::ROOT;
namespace app = kavra_ui::app;
namespace scene = kavra_ui::scene;
namespace surface = kavra_ui::floating_surface;

// The id of the one floating card; handle_floating_event ignores events for any other surface.
constexpr const char* card_id = "probe.card";

// The action kind for note writes. The decoder registered in main, the "clear" payloads in
// list_resources and the host dispatches all use this name.
constexpr const char* note_kind = "probe.note";

// One note as stored: the key in the document's "notes" map and its text value.
struct Note {
  std::string key;
  std::string text;
};

// Writes one note into the map at ROOT's "notes" key and creates that map on first use; if getting
// the map or the put fails, apply returns an apply error under note_kind.
class NoteAction : public Action {
 public:
  explicit NoteAction(Note note) : note_(std::move(note)) {}
  std::string debug() const override { return "Note(" + note_.key + ")"; }
  std::expected<void, ActionError> apply(Document& doc) override {
    auto notes = notes_map(doc);
    if (!notes) return std::unexpected(ActionError::apply(note_kind, "no notes map"));
    if (!doc.put(*notes, note_.key, note_.text)) return std::unexpected(ActionError::apply(note_kind, "put failed"));
    return {};
  }

  // Returns the existing map's id when ROOT's "notes" holds an object. Otherwise, when the key is
  // absent or holds a non-object value, it puts a new map object there and returns that id, or
  // nullopt if the put fails.
  static std::optional<kavra_ui::doc::ObjId> notes_map(Document& doc) {
    // Both optional layers must hold a value before the variant inside is looked at.
    if (auto existing = doc.get(ROOT, "notes"); existing && *existing) {
      if (const auto* object = std::get_if<kavra_ui::doc::Object>(&**existing)) return object->id;
    }
    auto made = doc.put_object(ROOT, "notes", kavra_ui::doc::ObjKind::Map);
    if (!made) return std::nullopt;
    return *made;
  }

 private:
  Note note_;
};

// Encodes the note as ordered JSON bytes {"key": ..., "text": ...}, the shape decode_note accepts;
// kind is passed through unchecked.
std::expected<EncodedAction, ActionError> encode_typed_action(std::string_view kind, const Note& note) {
  const auto json = nlohmann::ordered_json{{"key", note.key}, {"text", note.text}}.dump();
  return EncodedAction{std::string(kind), {json.begin(), json.end()}};
}

std::unique_ptr<Action> make_action_object(Note note) { return std::make_unique<NoteAction>(std::move(note)); }

std::expected<std::unique_ptr<Action>, ActionError> decode_note(std::span<const std::uint8_t> payload) {
  // With allow_exceptions false, malformed input gives a discarded value instead of an exception,
  // and the next line checks for it.
  const auto json = nlohmann::ordered_json::parse(payload.begin(), payload.end(), nullptr, false);
  // Both fields must be present and be strings; any extra fields are ignored.
  if (json.is_discarded() || !json.is_object() || !json.contains("key") || !json["key"].is_string() ||
      !json.contains("text") || !json["text"].is_string()) {
    return std::unexpected(ActionError::decode(note_kind, "expected {\"key\": text, \"text\": text}"));
  }
  return std::make_unique<NoteAction>(Note{json["key"].get<std::string>(), json["text"].get<std::string>()});
}

// Collects each string-valued entry of the notes map in the order keys() lists them. A missing
// map, a non-object value, an unreadable key list and non-string entries are skipped, not
// reported.
std::vector<Note> read_notes(const Document& doc) {
  std::vector<Note> out;
  auto notes = doc.get(ROOT, "notes");
  if (!notes || !*notes) return out;
  const auto* object = std::get_if<kavra_ui::doc::Object>(&**notes);
  if (!object) return out;
  for (const auto& key : doc.keys(object->id).value_or(std::vector<std::string>{})) {
    auto value = doc.get(object->id, key);
    if (value && *value) {
      if (const auto* text = std::get_if<std::string>(&**value)) out.push_back({key, *text});
    }
  }
  return out;
}

// Gives the names that make up the events list reported by probe.floating; "?" covers a value
// outside the listed kinds.
std::string event_name(surface::SurfaceEventKind kind) {
  switch (kind) {
    case surface::SurfaceEventKind::ReattachRequested: return "ReattachRequested";
    case surface::SurfaceEventKind::AdoptionConfirmed: return "AdoptionConfirmed";
    case surface::SurfaceEventKind::Moved: return "Moved";
    case surface::SurfaceEventKind::Dropped: return "Dropped";
    case surface::SurfaceEventKind::Closed: return "Closed";
  }
  return "?";
}

// Gives the placement state's name for the "state" field of probe.floating.
std::string state_name(kavra_ui::floating::PlacementState state) {
  switch (state) {
    case kavra_ui::floating::PlacementState::Attached: return "attached";
    case kavra_ui::floating::PlacementState::Detached: return "detached";
    case kavra_ui::floating::PlacementState::Dragging: return "dragging";
  }
  return "?";
}

// Widens the rectangle by `by` on every side: {10, 10, 20, 20} grown by 8 is {2, 2, 28, 28}.
scene::Rect grown(scene::Rect r, double by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

// The test application, which also hosts one floating card. offered_ turns on with probe.float and
// off with probe.dock, placement_ says where the card is, and attached_flag_ keeps the attached
// value from the host's last Moved or Dropped event.
class Probe : public app::ToolkitApp, public app::FloatingSurfaceHost {
 public:
  // The field starts focused so typed keys reach it without a click. Its clipboard lives in
  // memory, and the card size of 200 by 80 is the same one used on reattach and in probe.dock.
  explicit Probe(bool launched_with_flags) : launched_with_flags_(launched_with_flags) {
    field_.focused = true;
    field_.focus_visible = true;
    field_.set_clipboard(std::make_shared<kavra_ui::widget::MemoryClipboard>());
    placement_.set_card_size(200, 80);
  }

  const app::FloatingSurfaceHost* floating_host() const override { return this; }
  app::FloatingSurfaceHost* floating_host_mut() override { return this; }

  void update(app::State& state) override {
    if (auto notice = state.take_document_notice()) std::fprintf(stderr, "probe: notice: %s\n", notice->c_str());
    // probe.later finishes on the third update after it is accepted: the count starts at 3 and the
    // result is set when it reaches 0. Later updates keep counting down, but the result stays
    // until it is taken.
    if (pending_ && --pending_ticks_ == 0) result_ = kavra_ui::app::InvocationResult("finished");
    // try_recv is polled once per update and only a string counts as the reply; the receiver is
    // then dropped, so next_tick_at and needs_tick stop waiting.
    if (replies_ && std::holds_alternative<std::string>(replies_->try_recv())) {
      replies_.reset();
      reply_ = Reply::Received;
    }
  }

  // Hands the pending description over once and clears it, so each handoff is taken a single time.
  std::optional<surface::SurfaceDescription> take_handoff() override { return std::exchange(handoff_, std::nullopt); }
  void draw_floating_surface(app::DrawContext& ctx) override {
    // The card is drawn in its floating window only while it is in use and not attached; draw
    // covers the attached case in the main window.
    if (offered_ && placement_.is_in_use() && !placement_.is_attached()) draw_card(ctx);
  }
  std::vector<surface::SurfaceSpec> floating_surface_specs() const override {
    // There is no spec before the card is offered. After that there is one while the host's last
    // attached flag is 1 or while the placement is still in use.
    if (!offered_ || (attached_flag_ != 1 && !placement_.is_in_use())) return {};
    // Both the host rect and the grip rect are the card grown by 8 on each side.
    return {{card_id, card_rect(), grown(card_rect(), 8), attached_flag_}};
  }
  std::vector<std::string> floating_surface_ids() const override {
    if (!offered_) return {};
    return {card_id};
  }
  void set_floating_rect(scene::Rect rect) override {
    // surface_rect prefers this area over the viewport once it has a positive size; the number of
    // reports is shown in probe.floating.
    area_ = rect;
    ++area_reports_;
  }
  void handle_floating_event(const surface::SurfaceEvent& event) override {
    if (!offered_ || event.surface_id != card_id) return;
    // Moved and Dropped are logged with their attached flag, e.g. "Moved:1"; the other kinds are
    // logged by name only.
    events_.push_back(event_name(event.kind) + (event.kind == surface::SurfaceEventKind::Moved ||
                                                        event.kind == surface::SurfaceEventKind::Dropped
                                                    ? ":" + std::to_string(event.attached)
                                                    : ""));
    switch (event.kind) {
      case surface::SurfaceEventKind::ReattachRequested: placement_.reattach_to_app(200, 80); break;
      case surface::SurfaceEventKind::AdoptionConfirmed: placement_.confirm_app_adoption(); break;
      case surface::SurfaceEventKind::Moved:
      case surface::SurfaceEventKind::Dropped:
        // Only an event whose rect converts moves the card and updates the flag; otherwise both
        // stay as they were.
        if (const auto rect = surface::protocol_rect(event.rect)) {
          placement_.drag_to_rect(*rect);
          attached_flag_ = event.attached;
        }
        break;
      case surface::SurfaceEventKind::Closed: break;
    }
  }
  bool is_dragging_floating() const override { return placement_.is_dragging(); }
  bool is_animating() const override { return placement_.is_dragging() || placement_.is_handoff_animating(); }
  // Waiting for the reply alone changes nothing until it comes.
  std::optional<std::chrono::steady_clock::time_point> next_tick_at() const override {
    // The maximum time point asks for no timed wake-up while only the reply is awaited; needs_tick
    // still reports true as long as replies_ is set.
    if (replies_ && !pending_ && !is_animating()) return std::chrono::steady_clock::time_point::max();
    return std::nullopt;
  }

  void handle_event(const kavra_ui::input::Event& event, kavra_ui::input::EventContext& ctx,
                    app::State& state) override {
    // Every event that carries a position updates the logical pointer before any branch can
    // return.
    if (const auto p = kavra_ui::widget::logical_pointer(event, ctx.scale)) pointer_ = *p;
    // During a drag every event is consumed. A move updates the drag and, when update_drag returns
    // true, queues a new description for the host; a primary release ends the drag.
    if (offered_ && placement_.is_dragging()) {
      if (std::holds_alternative<kavra_ui::input::PointerMove>(event)) {
        if (placement_.update_drag(grown(card_rect(), 8), pointer_, surface_rect())) handoff_ = description();
      } else if (kavra_ui::widget::is_primary_release(event)) {
        placement_.end_drag(surface_rect());
      }
      ctx.handled = true;
      return;
    }
    // A primary press inside the card starts a drag, and the text field never sees that press.
    if (offered_ && kavra_ui::widget::is_primary_press(event) && kavra_ui::widget::contains(card_rect(), pointer_)) {
      placement_.begin_drag(viewport_, surface_rect(), pointer_);
      ctx.handled = true;
      return;
    }
    // The field needs an EventScope, and a local document with a one-leaf tree provides it, so
    // nothing written into them outlives this call.
    Document scratch;
    kavra_ui::widget::layout::LayoutTree tree;
    const auto node = tree.new_leaf({});
    const kavra_ui::widget::EventScope scope{ctx.modifiers, ctx.scale, scratch, 0, node, tree};
    if (field_.handle_event(event, scope)) ctx.handled = true;
    // Reading submitted also resets it, so one Enter writes one note, with the key "typed" and the
    // field's current text. If the dispatch fails, the failure is only printed on stderr.
    if (std::exchange(field_.submitted, false)) {
      if (auto written = host_.dispatch(state, note_kind, Note{"typed", field_.text()}); !written) {
        std::fprintf(stderr, "probe: typed note not written: %s\n", written.error().display().c_str());
      }
    }
  }

  std::optional<kavra_ui::widget::layout::NodeId> build_layout(kavra_ui::widget::layout::LayoutTree& tree,
                                                               const kavra_ui::theme::Theme&) override {
    // A single leaf taking the whole width and height given to the app.
    return tree.new_leaf(kavra_ui::widget::layout::Style{kavra_ui::widget::layout::Dimension::percent(1.0),
                                                         kavra_ui::widget::layout::Dimension::percent(1.0)});
  }
  void apply_layout(const kavra_ui::widget::layout::LayoutTree& tree, kavra_ui::widget::layout::NodeId node,
                    kavra_ui::scene::Point offset) override {
    if (auto rect = tree.layout(node)) {
      // The viewport is the laid-out rect moved by offset; it stays unchanged when the tree has no
      // layout for the node.
      viewport_ = kavra_ui::scene::Rect{offset.x, offset.y, offset.x + rect->width(), offset.y + rect->height()};
    }
  }
  void draw(app::DrawContext& ctx) override {
    // The blue fill is inset by 8 on each side of the viewport.
    const kavra_ui::scene::Rect inset{viewport_.x0 + 8, viewport_.y0 + 8, viewport_.x1 - 8, viewport_.y1 - 8};
    ctx.scene.fill(kavra_ui::scene::FillRule::NonZero, ctx.transform, kavra_ui::scene::Color{0.2f, 0.4f, 0.8f, 1.0f},
                   std::nullopt, inset);
    // The field sits 16 in from the viewport's top-left corner and is 300 wide and 32 tall.
    field_.apply_layout_external({viewport_.x0 + 16, viewport_.y0 + 16, viewport_.x0 + 316, viewport_.y0 + 48});
    field_.draw(ctx.scene, ctx.transform, ctx.text, ctx.theme, ctx.presence);
    // In the window while attached, and while detached when the host shows it nowhere else.
    if (offered_ && (placement_.is_attached() || attached_flag_ == 0)) draw_card(ctx);
    // The stderr line is printed on the first draw after the reply arrives and never again,
    // because reply_ moves on to Drawn.
    if (reply_ == Reply::Received) {
      reply_ = Reply::Drawn;
      std::fprintf(stderr, "probe: drew the reply\n");
    }
  }
  std::optional<kavra_ui::scene::Rect> viewport_rect() const override { return viewport_; }

  std::string app_name() const override { return "Probe"; }
  std::vector<std::string> action_ids() const override {
    return {"probe.echo", "probe.fail", "probe.later", "probe.float", "probe.dock", "probe.reply"};
  }
  // Ticks are needed while probe.later counts down without a result and while a reply is awaited.
  bool needs_tick() const override { return (pending_ && !result_) || replies_.has_value(); }

  std::vector<kavra_actions::resource::Resource> list_resources(app::State& state) override {
    using kavra_actions::resource::ActionSpec;
    using kavra_actions::resource::Resource;
    auto workspace = Resource("probe.workspace", "probe.workspace", launched_with_flags_ ? "Probe (flags)" : "Probe");
    for (const auto& note : read_notes(state.document())) {
      // Each note's "clear" action writes empty text to the same key. encode_typed_action always
      // returns a value, so dereferencing payload holds.
      auto payload = encode_typed_action(note_kind, Note{note.key, ""});
      workspace = std::move(workspace).with_child(
          Resource("probe.note:" + note.key, "probe.note", note.text)
              .with_action(ActionSpec::fixed("clear", "Clear note", *payload)
                               .with_contract(kavra_actions::resource::ActionContract::document("probe", "notes", 1))));
    }
    // Floating state as JSON text, which becomes the probe.floating resource's value for tests to
    // read.
    nlohmann::ordered_json floating{{"state", state_name(placement_.state())},
                                    {"in_use", placement_.is_in_use()},
                                    {"attached_flag", attached_flag_},
                                    {"area_reports", area_reports_},
                                    {"events", events_}};
    return {std::move(workspace), Resource("probe.floating", "probe.floating", floating.dump())};
  }

  app::ActionOutcome handle_action(app::ActionInput input, std::string_view id, std::span<const std::uint8_t> args,
                                   app::State& state) override {
    // A None input is never handled here, whatever the id.
    if (input == app::ActionInput::None) return app::ActionOutcome::not_handled();
    if (id == "probe.fail") return app::ActionOutcome::failed("refused on purpose");
    if (id == "probe.float") {
      // The card's place in the window is known once the window is laid out.
      if (viewport_.width() <= 0.0) return app::ActionOutcome::failed("not laid out yet");
      offered_ = true;
      // The card is detached from its current rect and its description is queued, and the host
      // picks it up at its next take_handoff.
      placement_.detach_to_desktop(card_rect());
      handoff_ = description();
      return app::ActionOutcome::handled();
    }
    if (id == "probe.reply") {
      // A worker that answers a while later, as a request thread does.
      auto [tx, rx] = kavra_ui::sync::channel<std::string>();
      // A new request replaces any receiver still waiting, so an earlier worker's reply is no
      // longer read.
      replies_ = std::move(rx);
      reply_ = Reply::None;
      // The detached thread owns the sender and sends once, after 300 ms.
      std::thread([tx = std::move(tx)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tx.send("reply");
      }).detach();
      return app::ActionOutcome::handled();
    }
    if (id == "probe.dock") {
      offered_ = false;
      // Docking replaces the placement with a fresh one and clears the offer and the flag, so the
      // card is drawn nowhere until the next probe.float.
      placement_ = kavra_ui::floating::FloatingPlacement{};
      placement_.set_card_size(200, 80);
      attached_flag_ = 0;
      return app::ActionOutcome::handled();
    }
    // probe.echo needs arguments in the form of a JSON string, written as the note "echo" under
    // the label "Echo"; echo with no arguments falls through to not_handled.
    if (id == "probe.echo" && input == app::ActionInput::WithArgs) {
      const auto text = nlohmann::ordered_json::parse(args.begin(), args.end(), nullptr, false);
      if (!text.is_string()) return app::ActionOutcome::failed("expected a JSON string");
      // Written through the host, as the application's own actions are.
      auto result = host_.dispatch_with_context(state, note_kind, Note{"echo", text.get<std::string>()},
                                                kavra_actions::context::ActionContext{.label = "Echo"});
      return result ? app::ActionOutcome::handled() : app::ActionOutcome::failed(result.error().display());
    }
    return app::ActionOutcome::not_handled();
  }

  app::InvocationOutcome handle_action_in_context(const app::InvocationToken& token, app::ActionInput input,
                                                  std::string_view id, std::span<const std::uint8_t> args,
                                                  app::State& state) override {
    // Only probe.later is answered here; every other id goes to the base class.
    if (id != "probe.later") return ToolkitApp::handle_action_in_context(token, input, id, args, state);
    // Only one run at a time: a second probe.later is refused until the first result has been
    // taken.
    if (pending_) return {app::InvocationOutcome::Kind::Refused, "already running"};
    pending_ = token;
    pending_ticks_ = 3;
    result_.reset();
    return {app::InvocationOutcome::Kind::Accepted, {}};
  }

  std::optional<app::InvocationResult> take_invocation_result(const app::InvocationToken& token) override {
    // The result goes only to the token that started the run, and only once, since taking it
    // clears both pending_ and result_.
    if (!pending_ || *pending_ != token || !result_) return std::nullopt;
    pending_.reset();
    return std::exchange(result_, std::nullopt);
  }

  std::optional<kavra_ui::bound_dispatch::TypedActionReport> take_host_pending() override {
    return host_.take_pending();
  }

 private:
  // The host's reported area once it has a positive width and height, and the viewport before
  // that.
  scene::Rect surface_rect() const { return area_.width() > 0 && area_.height() > 0 ? area_ : viewport_; }
  scene::Rect card_rect() const { return placement_.rect(viewport_, surface_rect()); }
  // host_rect and grip_rect use the same 8-unit margin as floating_surface_specs.
  surface::SurfaceDescription description() const {
    const auto card = card_rect();
    return {.id = card_id,
            .title = "Probe card",
            .key = {"so.kavra.probe", "card"},
            .host_rect = grown(card, 8),
            .preferred_size = placement_.card_size(),
            .rect = card,
            .grip_rect = grown(card, 8),
            .payload = std::nullopt,
            .placement_kind = 2};
  }
  void draw_card(app::DrawContext& ctx) const {
    const auto card = card_rect();
    // The placement's presentation transform is applied inside the context's transform for the
    // card alone.
    ctx.scene.fill(scene::FillRule::NonZero, ctx.transform * placement_.presentation_transform(card),
                   scene::Color{0.1f, 0.6f, 0.3f, 1.0f}, std::nullopt, scene::RoundedRect{card, 10});
  }

  bool launched_with_flags_;
  kavra_ui::scene::Rect viewport_;
  kavra_ui::widget::TextInput field_ = kavra_ui::widget::TextInput::local();
  kavra_ui::floating::FloatingPlacement placement_;
  bool offered_ = false;
  std::uint8_t attached_flag_ = 0;
  std::optional<surface::SurfaceDescription> handoff_;
  scene::Rect area_;
  int area_reports_ = 0;
  scene::Point pointer_;
  std::vector<std::string> events_;
  // Puts the application's id and name into the context of each action it dispatches.
  kavra_ui::action_host::ActionHost host_{
      kavra_actions::context::ActionContext{}.with_application("so.kavra.probe", "Probe")};
  std::optional<app::InvocationToken> pending_;
  int pending_ticks_ = 0;
  std::optional<kavra_ui::sync::Receiver<std::string>> replies_;
  enum class Reply { None, Received, Drawn } reply_ = Reply::None;
  std::optional<app::InvocationResult> result_;
};

// Renders one frame of a freshly made Probe to a PNG when a shot path is given, and declines
// otherwise. The size defaults to 1280 by 800 and the theme to light. A failed write ends the
// process with status 1 instead of returning failed.
kavra_ui::launch::ShotOutcome render_shot(const kavra_ui::launch::LaunchArgs& args) {
  if (!args.shot_path()) return kavra_ui::launch::ShotOutcome::not_a_shot();
  const auto size = args.shot_size().value_or(kavra_ui::launch::ShotSize{1280, 800});
  Probe probe(true);
  app::State state;
  // One update runs before painting, as it would in the running app.
  probe.update(state);
  kavra_ui::launch::FramePainter painter;
  auto painted = painter.paint(probe, args.theme().value_or(kavra_ui::launch::ThemeChoice::Light),
                               {static_cast<double>(size.width), static_cast<double>(size.height)});
  if (!painted) return kavra_ui::launch::ShotOutcome::failed(painted.error());
  const auto& frame = painter.frame();
  auto renderer = kavra_ui::render::OffscreenRenderer::create(size.width, size.height);
  if (!renderer) return kavra_ui::launch::ShotOutcome::failed(renderer.error());
  // Renders the painted scene with its background at the same size the painter laid it out.
  const auto pixels = renderer->render_resilient(frame.scene, frame.background);
  const auto png = kavra_ui::render::encode_png(size.width, size.height, pixels.pixels);
  if (!png) return kavra_ui::launch::ShotOutcome::failed(png.error());
  if (auto written = kavra_ui::fs::write_creating_parent(*args.shot_path(), *png); !written) {
    std::fprintf(stderr, "atomically publish png: %s\n", written.error().message().c_str());
    std::exit(1);
  }
  std::printf("probe: wrote shot to %s\n", args.shot_path()->c_str());
  return kavra_ui::launch::ShotOutcome::done();
}

}  // namespace probe

// Describes the probe to the launcher and runs it. The note decoder is registered under note_kind
// so that dispatched note actions can be decoded by kind. An app made from launch arguments gets
// true, which labels the workspace "Probe (flags)".
int main(int argc, char** argv) {
  kavra_ui::launch::LaunchSpec spec;
  spec.app_id = "so.kavra.probe";
  spec.flags = {"--marker"};
  spec.options = {"--label"};
  spec.new_app = [] { return std::make_unique<probe::Probe>(false); };
  spec.new_app_from_args = [](const kavra_ui::launch::LaunchArgs&) { return std::make_unique<probe::Probe>(true); };
  spec.render_shot = probe::render_shot;
  spec.register_actions = [](kavra_ui::app::App& host) {
    host.action_registry_mut().register_decoder(probe::note_kind, probe::decode_note);
  };
  spec.default_window_size = [] { return kavra_ui::launch::WindowSize{640, 400}; };
  spec.offer_to_shell = [] { return true; };
  spec.open_document = kavra_ui::persist::open_with_notice;
  kavra_ui::launch::run_or_exit(spec, argc, argv);
}
