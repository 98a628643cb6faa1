/*
 * Keeps a MapModel in step with the document and rereads only what changed. read compares the
 * document version with the last one read. If the edits made since then can be listed, follow
 * sorts each edit into a stored part, either by its root key or by the place or region entry it
 * lies under, and refreshes only those parts; otherwise read_all rebuilds the whole model. For
 * each collection, KeyedEntries holds the items sorted by id and then entry key, a parallel
 * item_keys_, and maps from key to the known entry and from entry index to key, so one entry can
 * be reread, moved or dropped alone. changed_ gathers the touched fields until take_changed hands
 * them out.
 */
#include "doc/model_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "doc/entries.h"
#include "doc/place_cache.h"
#include "doc/recents.h"

namespace maps {

namespace {

// The part an edit under the root touches, by the root key it lies under: a field's own key,
// or the plan or deletion flag that decides the route or the journeys. Nothing for the places'
// rank counter, which is not part of the model.
std::optional<StoredPart> part_of_root_key(std::string_view key) {
  // An edit to the places' rank counter changes nothing the model shows, so it marks no part.
  if (key == kPlacesSeenKey) return std::nullopt;
  if (key == "route_plan" || key == "route_deleted") return StoredPart::Route;
  if (key == "transit_plan" || key == "transit_deleted") return StoredPart::Transit;
  std::optional<StoredPart> part;
  // Otherwise the key is looked up among the stored fields' root keys; if several match, the last
  // one wins.
  for_each_stored([&](const auto& entry, StoredFields) {
    if (entry.key == key) part = entry.part;
  });
  // Any other key is a setting, such as the transit time's "transit_time_mode" and
  // "transit_time_offset".
  return part.value_or(StoredPart::Settings);
}

}  // namespace

template <class T>
std::size_t KeyedEntries<T>::position(const std::vector<T>& items, const std::string& id,
                                      const std::string& key) const {
  // Binary search for the first item not ordered before (id, key). Example: items (a,k1), (b,k1),
  // (b,k3) searched for (b,k2) give 2.
  std::size_t lo = 0;
  std::size_t hi = items.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int by_id = items[mid].id.compare(id);
    if (by_id < 0 || (by_id == 0 && item_keys_[mid] < key)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

template <class T>
void KeyedEntries<T>::reset(const kdoc::Document& doc, std::optional<kdoc::ObjId> root, std::string_view key,
                            std::vector<T>& items) {
  // Every tracked piece is dropped and rebuilt from the collection's keys. With no root or no
  // collection, all of it stays empty.
  items.clear();
  item_keys_.clear();
  by_key_.clear();
  key_by_entry_.clear();
  collection_ = root ? get_map(doc, *root, key) : std::nullopt;
  if (!collection_) return;
  const auto keys = doc.keys(*collection_);
  if (!keys) return;
  for (const auto& k : *keys) refresh_key(doc, k, items);
}

template <class T>
void KeyedEntries<T>::refresh_key(const kdoc::Document& doc, const std::string& key, std::vector<T>& items) {
  const auto entry = collection_ ? get_map(doc, *collection_, key) : std::nullopt;
  // A deleted entry reads as nothing, the same as one that fails to read.
  auto item = entry && !is_deleted(doc, *entry) ? read_(doc, *entry) : std::nullopt;
  auto known = by_key_.find(key);
  // The usual edit (a flag of a live entry) leaves the record where it is: no other moves.
  if (known != by_key_.end() && known->second.live && item && entry && known->second.entry == *entry &&
      item->id == known->second.id) {
    // The same entry object with the same id means the position found from the old id still holds,
    // so the record is replaced where it is.
    items[position(items, known->second.id, key)] = std::move(*item);
    return;
  }
  // Otherwise a live old record is removed at the same index from items and item_keys_, which
  // keeps the two aligned, and both maps forget the key.
  if (known != by_key_.end()) {
    if (known->second.live) {
      const std::size_t at = position(items, known->second.id, key);
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
      item_keys_.erase(item_keys_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    key_by_entry_.erase(known->second.entry.index);
    by_key_.erase(known);
  }
  // A key whose entry object is gone stays unknown.
  if (!entry) return;
  // A deleted or unreadable entry is still recorded as not live, so a later edit inside it maps
  // back to this key through key_by_entry_.
  Known fresh{*entry, false, {}};
  if (item) {
    fresh.id = item->id;
    const std::size_t at = position(items, item->id, key);
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(*item));
    item_keys_.insert(item_keys_.begin() + static_cast<std::ptrdiff_t>(at), key);
    fresh.live = true;
  }
  by_key_.emplace(key, fresh);
  key_by_entry_.emplace(entry->index, key);
}

template <class T>
bool KeyedEntries<T>::forget(const std::string& key) {
  const auto known = by_key_.find(key);
  if (known == by_key_.end()) return false;
  const bool live = known->second.live;
  key_by_entry_.erase(known->second.entry.index);
  by_key_.erase(known);
  return live;
}

template <class T>
void KeyedEntries<T>::refresh_keys(const kdoc::Document& doc, std::span<const std::string> keys,
                                   std::vector<T>& items) {
  // A few keys are moved into place one by one; many (a batch of forgotten places) in one pass
  // over the items, which moving each would make quadratic.
  constexpr std::size_t kOneByOne = 16;
  if (keys.size() <= kOneByOne) {
    for (const auto& key : keys) refresh_key(doc, key, items);
    return;
  }
  bool dropping = false;
  // Every key is forgotten first. If none of them was live, dropping stays false and the filter
  // below skips its search.
  for (const auto& key : keys) dropping |= forget(key);
  std::vector<T> kept;
  std::vector<std::string> kept_keys;
  kept.reserve(items.size());
  kept_keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // binary_search needs the keys sorted; follow sorts them and removes duplicates before
    // calling.
    if (dropping && std::ranges::binary_search(keys, item_keys_[i])) continue;
    kept.push_back(std::move(items[i]));
    kept_keys.push_back(std::move(item_keys_[i]));
  }
  struct Fresh {
    T item;
    std::string key;
  };
  std::vector<Fresh> fresh;
  for (const auto& key : keys) {
    const auto entry = collection_ ? get_map(doc, *collection_, key) : std::nullopt;
    if (!entry) continue;
    auto item = is_deleted(doc, *entry) ? std::nullopt : read_(doc, *entry);
    // Deleted or unreadable entries are tracked as not live, as in refresh_key.
    by_key_.emplace(key, Known{*entry, item.has_value(), item ? item->id : std::string()});
    key_by_entry_.emplace(entry->index, key);
    if (item) fresh.push_back({std::move(*item), key});
  }
  // The fresh items are sorted in the same (id, key) order as items, so one merge pass can combine
  // them.
  std::ranges::sort(fresh, [](const Fresh& a, const Fresh& b) {
    return a.item.id != b.item.id ? a.item.id < b.item.id : a.key < b.key;
  });
  items.clear();
  item_keys_.clear();
  items.reserve(kept.size() + fresh.size());
  item_keys_.reserve(kept.size() + fresh.size());
  std::size_t k = 0;
  for (auto& f : fresh) {
    // Kept items that sort before each fresh item are copied first. Example: kept ids a and c with
    // fresh b give a, b, c.
    while (k < kept.size() && (kept[k].id < f.item.id || (kept[k].id == f.item.id && kept_keys[k] < f.key))) {
      items.push_back(std::move(kept[k]));
      item_keys_.push_back(std::move(kept_keys[k]));
      ++k;
    }
    items.push_back(std::move(f.item));
    item_keys_.push_back(std::move(f.key));
  }
  // Kept items that sort after the last fresh item are copied at the end.
  for (; k < kept.size(); ++k) {
    items.push_back(std::move(kept[k]));
    item_keys_.push_back(std::move(kept_keys[k]));
  }
}

template <class T>
const std::string* KeyedEntries<T>::key_of(kdoc::ObjId entry) const {
  const auto it = key_by_entry_.find(entry.index);
  // Gives nullptr for an entry object this reader has not recorded.
  return it == key_by_entry_.end() ? nullptr : &it->second;
}

// The members are defined in this file, so only these two instantiations exist for other files to
// link against.
template class KeyedEntries<Place>;
template class KeyedEntries<DownloadedRegion>;

ModelReader::ModelReader() : places_(read_place), regions_(read_region) {}

// Returns the fields changed since the last call and resets the set to zero.
StoredFields ModelReader::take_changed() { return std::exchange(changed_, 0); }

const std::optional<MapModel>& ModelReader::read(const kdoc::Document& doc) {
  const std::uint64_t now = doc.version();
  // An unchanged version reads the same: nothing to do, which is every idle tick.
  if (version_ == now) return model_;
  // Edits are requested only when there is a previous version, a model and a root from the current
  // format.
  const auto edits = version_ && model_ && root_ ? doc.edited_since(*version_) : std::nullopt;
  // If the edits cannot be listed, or follow gives up, the whole model is read again.
  if (!edits || !follow(doc, *edits)) read_all(doc);
  version_ = now;
  return model_;
}

void ModelReader::read_all(const kdoc::Document& doc) {
  changed_ = kAllStoredFields;
  root_ = get_map(doc, kdoc::ROOT, kRootKey);
  // With no root under kRootKey, the model comes from the older whole-model text. root_ stays
  // empty, so every later version change reads everything again.
  if (!root_) {
    model_ = load_legacy(doc);
    return;
  }
  // Settings are read last because they take endpoints from the route and transit plans read just
  // before.
  model_ = default_model();
  places_.reset(doc, root_, kPlacesKey, model_->places);
  regions_.reset(doc, root_, kRegionsKey, model_->regions);
  model_->recents = read_recents(doc, *root_);
  read_route(doc);
  read_transit(doc);
  read_settings(doc);
}

bool ModelReader::follow(const kdoc::Document& doc, const std::vector<kdoc::Document::Edit>& edits) {
  const kdoc::ObjId root = *root_;
  // Bit n stands for the StoredPart whose value is n.
  std::uint8_t parts = 0;  // one bit per part touched
  const auto mark = [&](std::optional<StoredPart> part) {
    if (part) parts |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(*part));
  };
  const auto touched = [&](StoredPart part) { return (parts & (1u << static_cast<unsigned>(part))) != 0; };
  std::vector<std::string> place_keys;
  std::vector<std::string> region_keys;
  // The key under the root of each object right below it, found on first need.
  std::unordered_map<std::uint32_t, std::optional<std::string>> root_keys;
  const auto root_key_of = [&](kdoc::ObjId child) -> const std::optional<std::string>& {
    // The result is cached per child index, including "no key". A first lookup scans every root
    // key for the value that is this object.
    auto [it, added] = root_keys.try_emplace(child.index);
    if (added) {
      for (const auto& key : doc.keys(root).value_or(std::vector<std::string>{})) {
        const auto value = get_value(doc, root, key);
        const auto* object = value ? std::get_if<kdoc::Object>(&*value) : nullptr;
        if (object != nullptr && object->id == child) it->second = key;
      }
    }
    return it->second;
  };

  for (const auto& edit : edits) {
    if (edit.obj == kdoc::ROOT) {
      // A new model root, or the older whole-model text: read everything again.
      if (edit.key == kRootKey || edit.key == "maps") return false;
      continue;
    }
    if (edit.obj == root) {
      const auto part = part_of_root_key(edit.key);
      mark(part);
      // A collection put anew is read whole.
      if (part == StoredPart::Places) places_.reset(doc, root_, kPlacesKey, model_->places);
      if (part == StoredPart::Regions) regions_.reset(doc, root_, kRegionsKey, model_->regions);
      continue;
    }
    // Up from the edited object to the one right below the root, remembering the one below that.
    kdoc::ObjId child = edit.obj;
    std::optional<kdoc::ObjId> below;
    std::optional<kdoc::ObjId> up = doc.parent(child);
    // Example: an edit on a map inside a place entry climbs field map, entry, collection. It stops
    // with child as the collection and below as the entry.
    while (up && *up != root && *up != kdoc::ROOT) {
      below = child;
      child = *up;
      up = doc.parent(child);
    }
    // The climb reached the document root, or an object with no parent, without meeting the model
    // root.
    if (!up || *up != root) continue;  // outside the stored model
    if (places_.collection() == child || regions_.collection() == child) {
      const bool is_places = places_.collection() == child;
      auto& keys = is_places ? place_keys : region_keys;
      mark(is_places ? StoredPart::Places : StoredPart::Regions);
      // An edit on the collection map itself carries the entry's key. An edit deeper down is
      // mapped to its key through the entry below, and an unrecorded entry is skipped.
      if (!below) {
        keys.emplace_back(edit.key);
      } else if (const auto* key = is_places ? places_.key_of(*below) : regions_.key_of(*below)) {
        keys.push_back(*key);
      }
      continue;
    }
    // Any other object under the root counts toward the part of the root key it sits under.
    if (const auto& key = root_key_of(child)) mark(part_of_root_key(*key));
  }

  for (auto* keys : {&place_keys, &region_keys}) {
    // Sorting and removing duplicates let refresh_keys binary-search the keys and refresh each one
    // once.
    std::ranges::sort(*keys);
    keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
  }
  // With no keys, refresh_keys does nothing.
  places_.refresh_keys(doc, place_keys, model_->places);
  regions_.refresh_keys(doc, region_keys, model_->regions);
  if (touched(StoredPart::Places)) changed_ |= stored_in(StoredPart::Places);
  if (touched(StoredPart::Regions)) changed_ |= stored_in(StoredPart::Regions);
  if (touched(StoredPart::Recents)) {
    model_->recents = read_recents(doc, root);
    changed_ |= stored_in(StoredPart::Recents);
  }
  const bool route = touched(StoredPart::Route);
  const bool transit = touched(StoredPart::Transit);
  if (route) read_route(doc);
  if (transit) read_transit(doc);
  // A plan brings its endpoints along.
  if (route || transit || touched(StoredPart::Settings)) read_settings(doc);
  return true;
}

void ModelReader::read_route(const kdoc::Document& doc) {
  // The endpoints are cleared first, so a plan that brings none leaves no stale ones behind.
  route_endpoints_.reset();
  model_->route = load_route(doc, *root_, route_endpoints_);
  changed_ |= stored_in(StoredPart::Route);
}

void ModelReader::read_transit(const kdoc::Document& doc) {
  transit_endpoints_.reset();
  model_->transit = load_transit(doc, *root_, transit_endpoints_);
  changed_ |= stored_in(StoredPart::Transit);
}

void ModelReader::read_settings(const kdoc::Document& doc) {
  load_settings(doc, *root_, route_endpoints_, transit_endpoints_, *model_);
  changed_ |= stored_in(StoredPart::Settings);
}

}  // namespace maps
