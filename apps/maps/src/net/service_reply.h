#pragma once
// The one message every request thread sends back on the application's result channel.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "kavra_ui/sync/channel.h"
#include "model/records.h"
#include "net/service_records.h"

namespace maps::net {

// The records of a request, or the error text the status line shows.
template <typename T>
using ServiceResult = std::expected<T, std::string>;

namespace reply {

struct Search {
  ServiceResult<std::vector<Place>> result;
  std::string query;
};
struct EndpointSearch {
  ServiceResult<std::vector<Place>> result;
  std::string query;
  bool for_origin = false;
};
struct Reverse {
  ServiceResult<std::string> result;
};
// Plans carry the generation of the request they answer, so that the answer to a request
// that a later one replaced can be told apart.
struct Route {
  ServiceResult<maps::Route> result;
  std::uint64_t generation = 0;
};
struct Transit {
  ServiceResult<std::vector<TransitJourney>> result;
  std::uint64_t generation = 0;
};
struct Pois {
  ServiceResult<std::vector<Poi>> result;
  std::uint64_t generation = 0;
};
struct AreaSearch {
  ServiceResult<std::vector<SearchHit>> result;
  std::string query;
};

}  // namespace reply

using ServiceReply = std::variant<reply::Search, reply::EndpointSearch, reply::Reverse, reply::Route, reply::Transit,
                                  reply::Pois, reply::AreaSearch>;

using ReplySender = kavra_ui::sync::Sender<ServiceReply>;
using ReplyReceiver = kavra_ui::sync::Receiver<ServiceReply>;

}  // namespace maps::net
