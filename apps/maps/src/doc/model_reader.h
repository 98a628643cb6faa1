#pragma once
// The stored model kept up to date with the document at a cost that follows the change, not
// the document: the reader remembers the document version it last read and, from the edits
// since then, reads again only the entries and parts they touched. What it answers is what
// `load_model` would read at that moment.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "doc/access.h"
#include "doc/model_parts.h"
#include "doc/stored_fields.h"
#include "model/model.h"

namespace maps {

// A keyed collection (places, regions) followed entry by entry into `items`, the live records
// ordered as `load_model` orders them: by id, then key.
template <class T>
class KeyedEntries {
 public:
  using Read = std::optional<T> (*)(const kdoc::Document&, kdoc::ObjId);

  explicit KeyedEntries(Read read) : read_(read) {}

  std::optional<kdoc::ObjId> collection() const { return collection_; }
  // Reads every entry of the collection under `key` of `root` (none: nothing is stored).
  void reset(const kdoc::Document& doc, std::optional<kdoc::ObjId> root, std::string_view key, std::vector<T>& items);
  // Reads the entry under `key` again.
  void refresh_key(const kdoc::Document& doc, const std::string& key, std::vector<T>& items);
  // Reads the entries under `keys` (sorted, each once) again.
  void refresh_keys(const kdoc::Document& doc, std::span<const std::string> keys, std::vector<T>& items);
  // The key whose current entry is `entry`, if any.
  const std::string* key_of(kdoc::ObjId entry) const;

 private:
  struct Known {
    kdoc::ObjId entry;
    bool live = false;  // its record is among the items
    std::string id;     // the record's id, when live
  };
  // Forgets what is known of `key`; true when its record was among the items.
  bool forget(const std::string& key);
  // Where the record of (id, key) sits or would sit.
  std::size_t position(const std::vector<T>& items, const std::string& id, const std::string& key) const;

  Read read_;
  std::optional<kdoc::ObjId> collection_;
  std::vector<std::string> item_keys_;  // the key of each item
  std::unordered_map<std::string, Known> by_key_;
  std::unordered_map<std::uint32_t, std::string> key_by_entry_;
};

class ModelReader {
 public:
  ModelReader();

  // The model `load_model(doc)` reads now; nothing when the document holds none.
  [[nodiscard]] const std::optional<MapModel>& read(const kdoc::Document& doc);
  // The fields that may have changed since the last call (every field after a read from
  // scratch), forgotten by the call.
  StoredFields take_changed();

 private:
  void read_all(const kdoc::Document& doc);
  // Applies the edits since the last read; false when they cannot be followed.
  bool follow(const kdoc::Document& doc, const std::vector<kdoc::Document::Edit>& edits);
  void read_route(const kdoc::Document& doc);
  void read_transit(const kdoc::Document& doc);
  void read_settings(const kdoc::Document& doc);

  std::optional<std::uint64_t> version_;  // the document version read last
  std::optional<kdoc::ObjId> root_;
  std::optional<MapModel> model_;
  StoredFields changed_ = 0;
  std::optional<PlanEndpoints> route_endpoints_;
  std::optional<PlanEndpoints> transit_endpoints_;
  KeyedEntries<Place> places_;
  KeyedEntries<DownloadedRegion> regions_;
};

}  // namespace maps
