/*
 * Ties the link to the lifetime of one object, working through the shared AppState, so two
 * sessions must not overlap. The constructor discards the result of the open; callers learn the
 * outcome from `opening_`, which the accessors read.
 */
#include "cli/link_session.h"

#include <memory>

#include "common/app_state.h"
#include "link/serial_link.h"

namespace korvane::cli {

LinkSession::LinkSession(const std::string& port) {
  // Starts from a default state, so no settings of an earlier session carry over.
  AppState = TAppState{};
  auto component = NewPreOpenComponent();
  (void)OpenLinkNamed(port, component, opening_);
}

LinkSession::~LinkSession() {
  CloseLink();
  AppState.PortOpen = false;
  AppState.PortHandle = InvalidHandleValue;
}

std::string LinkSession::Explanation() const {
  return platform::ExplainPortOpening(platform::ThisSystemConvention(), opening_);
}

std::string LinkSession::Device() const {
  return platform::DescribePortDevice(opening_.device);
}

platform::PortIdentity LinkSession::Identity() const {
  return platform::IdentifyPort(opening_.device);
}

}  // namespace korvane::cli
