/*
 * Tests the action executor's dispatch_by and the UI ActionHost, using an action kind "test" whose
 * payload lists the keys to write. Each fixture's document starts with one committed key, so a
 * failed or refused dispatch can be checked against the saved bytes and heads taken beforehand.
 * The Executor tests call dispatch_by directly with the registry built by test_registry. The Host
 * tests dispatch Keys values, which encode_typed_action turns into a payload and
 * make_action_object into an action, and they collect whatever the report hook receives.
 */
#include <gtest/gtest.h>

#include "kavra_actions/executor.h"
#include "kavra_ui/action_host/action_host.h"
#include "kavra_ui/doc/document.h"

namespace {

using kavra_actions::action::Action;
using kavra_actions::action::ActionError;
using kavra_actions::action::Bytes;
using kavra_actions::action::EncodedAction;
using kavra_actions::executor::Transport;
using kavra_ui::doc::Document;
using kavra_ui::doc::ROOT;

// Writes each key with the value "set", then fails when asked to.
class WriteKeys : public Action {
 public:
  // read_only defaults to false, and the decoder never sets it, so only an action built by a test
  // can be read-only.
  WriteKeys(std::vector<std::string> keys, bool fail, bool read_only = false)
      : keys_(std::move(keys)), fail_(fail), read_only_(read_only) {}
  std::string debug() const override { return "WriteKeys"; }
  // Every key is written before fail_ is checked, so a failing action has already changed the
  // document, and the failure tests show that the executor undoes those writes.
  std::expected<void, ActionError> apply(Document& doc) override {
    for (const auto& key : keys_) {
      if (!doc.put(ROOT, key, std::string("set"))) return std::unexpected(ActionError::apply("test", "put failed"));
    }
    if (fail_) return std::unexpected(ActionError::apply("test", "refused"));
    return {};
  }
  bool is_read_only() const override { return read_only_; }

 private:
  std::vector<std::string> keys_;
  bool fail_;
  bool read_only_;
};

// Payload: the keys, separated by commas; a payload starting with "!" fails after writing.
kavra_actions::registry::Registry test_registry() {
  kavra_actions::registry::Registry registry;
  registry.register_decoder(
      "test", [](std::span<const std::uint8_t> payload) -> std::expected<std::unique_ptr<Action>, ActionError> {
        std::string text(payload.begin(), payload.end());
        if (text.empty()) return std::unexpected(ActionError::decode("test", "empty payload"));
        const bool fail = text.front() == '!';
        if (fail) text.erase(0, 1);
        std::vector<std::string> keys;
        // The loop condition is start <= size, so a trailing comma or an empty text still yields
        // one empty key; for "a,b" the keys are "a" (comma at 1, start becomes 2) and "b" (comma
        // clamped to 3, start becomes 4, loop ends).
        for (std::size_t start = 0; start <= text.size();) {
          // find returns npos when no comma is left, and min clamps it to the size so substr takes
          // the rest of the text.
          const auto comma = std::min(text.find(',', start), text.size());
          keys.push_back(text.substr(start, comma - start));
          start = comma + 1;
        }
        return std::make_unique<WriteKeys>(std::move(keys), fail);
      });
  return registry;
}

EncodedAction encoded(std::string_view payload) { return {"test", Bytes(payload.begin(), payload.end())}; }

class Executor : public testing::Test {
 protected:
  void SetUp() override {
    // Committing a key here gives every test a non-empty saved state and a known head to compare
    // against.
    ASSERT_TRUE(doc.put(ROOT, "existing", std::string("kept")));
    ASSERT_TRUE(doc.commit());
  }
  Bytes saved() const { return *doc.save(); }
  // True only when the lookup succeeds and yields a value, so a missing key and a failed lookup
  // both count as absent.
  bool has_key(std::string_view key) const {
    auto value = doc.get(ROOT, key);
    return value && value->has_value();
  }
  // With a non-null action, dispatch_by uses that object and ignores the decoded payload, as
  // AGivenActionObjectIsUsedInsteadOfDecoding checks.
  std::expected<void, ActionError> run(std::string_view payload, std::unique_ptr<Action> action = nullptr) {
    return kavra_actions::executor::dispatch_by(registry, doc, encoded(payload), std::move(action),
                                                Transport::local(doc.actor_id()));
  }

  Document doc;
  kavra_actions::registry::Registry registry = test_registry();
};

// Zero pending ops and exactly one head show that both writes landed in a single committed change.
TEST_F(Executor, AppliesADecodedActionAsOneCommittedChange) {
  const auto before = doc.heads();
  ASSERT_TRUE(run("a,b"));
  EXPECT_TRUE(has_key("a"));
  EXPECT_TRUE(has_key("b"));
  EXPECT_EQ(doc.pending_ops(), 0u);
  EXPECT_NE(doc.heads(), before);
  EXPECT_EQ(doc.heads().size(), 1u);
}

// The payload "!a,b" writes a and b and then fails, so this checks that those writes are rolled
// back and the apply error is returned unchanged.
TEST_F(Executor, FailedApplyLeavesTheDocumentByteForByteUnchanged) {
  const auto bytes = saved();
  const auto heads = doc.heads();
  const auto result = run("!a,b");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ActionError::apply("test", "refused"));
  EXPECT_FALSE(has_key("a"));
  EXPECT_FALSE(has_key("b"));
  EXPECT_EQ(doc.pending_ops(), 0u);
  EXPECT_EQ(doc.heads(), heads);
  EXPECT_EQ(saved(), bytes);
}

// An empty payload fails in the decoder itself, and "other" has no decoder at all; neither one
// writes anything.
TEST_F(Executor, RefusedPayloadsChangeNothing) {
  const auto bytes = saved();
  EXPECT_EQ(run("").error().code, ActionError::Code::Decode);
  const auto unknown =
      kavra_actions::executor::dispatch_by(registry, doc, {"other", {}}, nullptr, Transport::local(doc.actor_id()));
  EXPECT_EQ(unknown.error().code, ActionError::Code::UnknownKind);
  EXPECT_EQ(saved(), bytes);
}

TEST_F(Executor, AGivenActionObjectIsUsedInsteadOfDecoding) {
  ASSERT_TRUE(run("not,used", std::make_unique<WriteKeys>(std::vector<std::string>{"given"}, false)));
  EXPECT_TRUE(has_key("given"));
  EXPECT_FALSE(has_key("not"));
}

// The write made before dispatch is never committed, yet after the failed action it is still there
// and nothing is left pending.
TEST_F(Executor, EarlierUncommittedWritesSurviveAFailedAction) {
  ASSERT_TRUE(doc.put(ROOT, "earlier", std::string("pending")));
  ASSERT_FALSE(run("!a"));
  EXPECT_TRUE(has_key("earlier"));
  EXPECT_FALSE(has_key("a"));
  EXPECT_EQ(doc.pending_ops(), 0u);
}

// The write to "scratch" does not remain, and the saved bytes are unchanged.
TEST_F(Executor, ReadOnlyActionCommitsNothing) {
  const auto bytes = saved();
  ASSERT_TRUE(run("x", std::make_unique<WriteKeys>(std::vector<std::string>{"scratch"}, false, true)));
  EXPECT_FALSE(has_key("scratch"));
  EXPECT_EQ(saved(), bytes);
}

// A typed action for the host: the keys to write.
struct Keys {
  std::vector<std::string> keys;
  bool fail = false;
};

// Empty keys give an Encode error; otherwise the payload uses the decoder's format, so
// Keys{{"a","b"}, true} becomes "!a,b".
std::expected<EncodedAction, ActionError> encode_typed_action(std::string_view kind, const Keys& value) {
  if (value.keys.empty()) return std::unexpected(ActionError::encode(std::string(kind), "no keys"));
  std::string payload = value.fail ? "!" : "";
  for (std::size_t i = 0; i < value.keys.size(); ++i) payload += (i ? "," : "") + value.keys[i];
  return EncodedAction{std::string(kind), Bytes(payload.begin(), payload.end())};
}

std::unique_ptr<Action> make_action_object(Keys value) {
  return std::make_unique<WriteKeys>(std::move(value.keys), value.fail);
}

class Host : public testing::Test {
 protected:
  void SetUp() override {
    // Only report is set, so every report a dispatch produces is appended to reports.
    state.set_dispatch_hooks({.before = {}, .report = [this](const kavra_ui::bound_dispatch::TypedActionReport& r) {
                                reports.push_back(r);
                              }});
  }
  kavra_ui::app::State state;
  std::vector<kavra_ui::bound_dispatch::TypedActionReport> reports;
  // The host's default context names an application, and the first Host test finds that
  // application in the reported context.
  kavra_ui::action_host::ActionHost host{
      kavra_actions::context::ActionContext{}.with_application("org.kavra.Test", "Test")};
};

// The label comes from the context given to the dispatch, and the application from the host's own
// context; take_pending yields something once, then nothing.
TEST_F(Host, ReportsTheHeadsBeforeAndAfterWithTheEnrichedContext) {
  const auto before = state.document().heads();
  ASSERT_TRUE(
      host.dispatch_with_context(state, "test", Keys{{"k"}}, kavra_actions::context::ActionContext{.label = "Write"}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, "test");
  EXPECT_EQ(reports[0].before, before);
  EXPECT_EQ(reports[0].after, state.document().heads());
  EXPECT_EQ(reports[0].context.label, "Write");
  ASSERT_TRUE(reports[0].context.application);
  EXPECT_EQ(reports[0].context.application->id, "org.kavra.Test");
  const auto pending = host.take_pending();
  ASSERT_TRUE(pending);
  EXPECT_FALSE(host.take_pending());
}

TEST_F(Host, HeadsBeforeComeFromTheHookWhenItGivesThem) {
  // A made-up hash that is never a document head, so a match can only come from the hook.
  const kavra_ui::bound_dispatch::Heads pinned{kavra_ui::doc::ChangeHash{1}};
  auto hooks = state.dispatch_hooks();
  hooks.before = [&](std::string_view) { return std::optional(pinned); };
  state.set_dispatch_hooks(hooks);
  ASSERT_TRUE(host.dispatch(state, "test", Keys{{"k"}}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].before, pinned);
}

// An empty Keys fails while encoding and a failing Keys fails while applying; neither gets a
// report or a pending entry.
TEST_F(Host, EncodingAndApplyFailuresAreReturnedAndNotReported) {
  const auto bytes = *state.document().save();
  EXPECT_EQ(host.dispatch(state, "test", Keys{}).error().code, ActionError::Code::Encode);
  EXPECT_EQ(host.dispatch(state, "test", Keys{{"a"}, true}).error().code, ActionError::Code::Apply);
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(host.take_pending());
  EXPECT_EQ(*state.document().save(), bytes);
}


// A store that takes nothing, as a full disk does.
struct RefusingStore : kavra_ui::doc::ChangeSink {
  // Each call fails with a Storage error, so every commit made through this sink fails.
  kavra_ui::doc::Result<void> store(std::span<const kavra_ui::doc::StoredChange>) override {
    return std::unexpected(kavra_ui::doc::Error{kavra_ui::doc::ErrorCode::Storage, "database or disk is full"});
  }
};

// A change the store refused is lost unless the user is told: the state carries it for the
// status, and the document keeps what it had.
TEST_F(Host, ACommitTheStoreRefusesIsToldAndChangesNothing) {
  // An apply failure happens before anything is stored, so it must not leave a document notice.
  EXPECT_EQ(host.dispatch(state, "test", Keys{{"a"}, true}).error().code, ActionError::Code::Apply);
  EXPECT_FALSE(state.take_document_notice()) << "a refused action is not a lost change";
  state.document().set_change_sink(std::make_unique<RefusingStore>());
  const auto heads = state.document().heads();
  EXPECT_EQ(host.dispatch(state, "test", Keys{{"k"}}).error().code, ActionError::Code::Commit);
  const auto notice = state.take_document_notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("Changes could not be saved"), std::string::npos) << *notice;
  EXPECT_NE(notice->find("database or disk is full"), std::string::npos) << *notice;
  EXPECT_EQ(state.document().heads(), heads);
  // The lookup result is dereferenced here, so the lookup itself must succeed even though k has no
  // value.
  EXPECT_FALSE(state.document().get(ROOT, "k")->has_value());
  EXPECT_TRUE(reports.empty());
}

}  // namespace
