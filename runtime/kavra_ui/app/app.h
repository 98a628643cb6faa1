#pragma once
// The application host: the toolkit's state (document and action registry) and the
// application object it drives.

#include <memory>

#include "kavra_ui/app/state.h"
#include "kavra_ui/app/toolkit_app.h"

namespace kavra_ui::app {

class App {
 public:
  App(State state, std::unique_ptr<ToolkitApp> app) : state_(std::move(state)), app_(std::move(app)) {}

  kavra_actions::registry::Registry& action_registry_mut() { return state_.registry(); }
  State& state() { return state_; }
  ToolkitApp& toolkit_app() { return *app_; }

 private:
  State state_;
  std::unique_ptr<ToolkitApp> app_;
};

}  // namespace kavra_ui::app
