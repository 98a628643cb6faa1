/*
 * Recovers change rows from a raw SQLite file image without SQLite itself. Pages takes the page
 * size and usable bytes from the header and gathers a cell's payload across overflow pages.
 * scan_change_rows walks each table leaf's cell pointers and decodes a cell's payload size and row
 * number with varint. columns then splits the payload record into typed columns. A failed step
 * drops that cell only.
 */
#include "kavra_ui/persist/page_scan.h"

#include <algorithm>
#include <optional>

namespace kavra_ui::persist::detail {

namespace {

constexpr std::uint8_t kTableLeaf = 0x0D;
constexpr std::size_t kFileHeader = 100;

std::uint32_t be(std::span<const std::uint8_t> b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int k = 0; k < n; ++k) v = v << 8 | b[at + static_cast<std::size_t>(k)];
  return v;
}

// SQLite's varint: big-endian groups of 7 bits, the ninth byte whole.
std::optional<std::uint64_t> varint(std::span<const std::uint8_t> b, std::size_t& at) {
  std::uint64_t v = 0;
  // Example: bytes 0x81 0x00 give 1, then 1 << 7 | 0 = 128, with `at` past both; running off the
  // end answers none with `at` left advanced.
  for (int k = 0; k < 9; ++k) {
    if (at >= b.size()) return std::nullopt;
    const std::uint8_t byte = b[at++];
    if (k == 8) return v << 8 | byte;
    v = v << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) return v;
  }
  return std::nullopt;
}

class Pages {
 public:
  explicit Pages(std::span<const std::uint8_t> file) : file_(file) {
    // Bytes 16 and 17 hold the page size, 1 standing for 65536; an image shorter than the header
    // gets 0 and so falls back to 4096.
    std::uint32_t size = file.size() >= kFileHeader ? be(file, 16, 2) : 0;
    if (size == 1) size = 65536;
    // A damaged header leaves the most common size to try.
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0) size = 4096;
    size_ = size;
    // Byte 20 is the space reserved at each page's end, honoured only while at least 480 usable
    // bytes remain: 4096 with 32 reserved gives 4064.
    const std::uint32_t reserved = file.size() >= kFileHeader ? file[20] : 0;
    usable_ = reserved < size_ - 480 ? size_ - reserved : size_;
  }

  std::size_t count() const { return file_.size() / size_; }
  std::span<const std::uint8_t> page(std::size_t number) const { return file_.subspan((number - 1) * size_, size_); }

  // The payload of a cell whose local part starts at `at` on `page`, overflow pages followed.
  std::optional<std::vector<std::uint8_t>> payload(std::span<const std::uint8_t> page, std::size_t at,
                                                   std::uint64_t size) const {
    // SQLite's rule for how much of a table leaf payload stays on the page. With 4096 usable
    // bytes, max 4061 and min 4084 * 32 / 255 - 23 = 489. A 10000-byte payload gives 489 + 9511 %
    // 4092 = 1816 local bytes, and the other 8184 fill two overflow pages.
    const std::uint64_t max_local = usable_ - 35;
    std::uint64_t local = size;
    if (size > max_local) {
      const std::uint64_t min_local = (usable_ - 12) * 32 / 255 - 23;
      const std::uint64_t k = min_local + (size - min_local) % (usable_ - 4);
      local = k <= max_local ? k : min_local;
    }
    // A size beyond the whole file is refused, so a damaged size cannot become a huge allocation.
    // So is a local part or overflow pointer that would pass the page end.
    if (size > file_.size() || at + local + (local < size ? 4 : 0) > page.size()) return std::nullopt;
    std::vector<std::uint8_t> out(page.begin() + static_cast<std::ptrdiff_t>(at),
                                  page.begin() + static_cast<std::ptrdiff_t>(at + local));
    std::uint32_t next = local < size ? be(page, at + local, 4) : 0;
    // Each overflow page carries its successor's number, then its share of the payload.
    for (std::size_t hops = 0; out.size() < size; ++hops) {
      if (next == 0 || next > count() || hops > count()) return std::nullopt;
      const auto overflow = this->page(next);
      const std::size_t take = std::min<std::uint64_t>(size - out.size(), usable_ - 4);
      out.insert(out.end(), overflow.begin() + 4, overflow.begin() + 4 + static_cast<std::ptrdiff_t>(take));
      next = be(overflow, 0, 4);
    }
    return out;
  }

 private:
  std::span<const std::uint8_t> file_;
  std::uint32_t size_;
  std::uint32_t usable_;
};

// A column of a record: a blob, an integer, or something else.
struct Column {
  bool blob = false;
  bool integer = false;
  std::span<const std::uint8_t> bytes;
  std::int64_t value = 0;
};

std::optional<std::vector<Column>> columns(std::span<const std::uint8_t> record) {
  std::size_t at = 0;
  const auto header = varint(record, at);
  // The header size counts its own varint, so it must reach past that varint and stay within the
  // record.
  if (!header || *header > record.size() || *header < at) return std::nullopt;
  std::vector<std::uint64_t> types;
  while (at < *header) {
    auto type = varint(record, at);
    if (!type) return std::nullopt;
    types.push_back(*type);
  }
  std::vector<Column> out;
  std::size_t body = static_cast<std::size_t>(*header);
  for (const auto type : types) {
    // Serial types: 1 to 6 are integers of these sizes, 8 and 9 the constants 0 and 1, and 7 an
    // 8-byte float. From 12 up, even is a blob and odd is text of (type - 12) / 2 bytes, so 76 is
    // a 32-byte blob; 0, 10 and 11 take no bytes.
    static constexpr std::uint8_t kIntSize[] = {0, 1, 2, 3, 4, 6, 8};
    Column c;
    std::size_t size = 0;
    if (type >= 1 && type <= 6) {
      size = kIntSize[type];
      c.integer = true;
    } else if (type == 8 || type == 9) {
      c.integer = true;
      c.value = type == 9 ? 1 : 0;
    } else if (type == 7) {
      size = 8;
    } else if (type >= 12) {
      size = static_cast<std::size_t>((type - 12) / 2);
      c.blob = type % 2 == 0;
    }
    if (size > record.size() - body) return std::nullopt;
    c.bytes = record.subspan(body, size);
    if (c.integer && size > 0) {
      // Big-endian two's complement of `size` bytes.
      std::uint64_t v = (c.bytes[0] & 0x80) != 0 ? ~std::uint64_t{0} : 0;
      // Starting from all ones when the top bit is set extends the sign: the single byte 0xFF
      // gives -1.
      for (const auto b : c.bytes) v = v << 8 | b;
      c.value = static_cast<std::int64_t>(v);
    }
    body += size;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<ScannedRow> scan_change_rows(std::span<const std::uint8_t> file) {
  const Pages pages(file);
  std::vector<ScannedRow> rows;
  for (std::size_t number = 1; number <= pages.count(); ++number) {
    const auto page = pages.page(number);
    // Page 1's b-tree header follows the 100-byte file header; only table leaf pages (0x0D) hold
    // rows, so every other page is skipped.
    const std::size_t header = number == 1 ? kFileHeader : 0;
    if (page[header] != kTableLeaf) continue;
    // On a leaf, the cell count sits at offset 3 of the b-tree header and the two-byte cell
    // pointers start at offset 8.
    const std::uint32_t cells = be(page, header + 3, 2);
    for (std::uint32_t k = 0; k < cells; ++k) {
      const std::size_t pointer = header + 8 + 2 * std::size_t{k};
      if (pointer + 2 > page.size()) break;
      std::size_t at = be(page, pointer, 2);
      // Each step runs only when the one before gave a value; after both varints `at` stands on
      // the payload's first byte. A pointer of 0 counts as no cell.
      const auto size = at > 0 ? varint(page, at) : std::nullopt;
      const auto row = size ? varint(page, at) : std::nullopt;
      const auto record = row ? pages.payload(page, at, *size) : std::nullopt;
      const auto cols = record ? columns(*record) : std::nullopt;
      // (hash, bytes[, packed, ...]): the changes table in every layout it has had.
      if (!cols || cols->size() < 2 || !(*cols)[0].blob || (*cols)[0].bytes.size() != 32 || !(*cols)[1].blob) continue;
      ScannedRow out{static_cast<std::int64_t>(*row),
                     {(*cols)[0].bytes.begin(), (*cols)[0].bytes.end()},
                     {(*cols)[1].bytes.begin(), (*cols)[1].bytes.end()},
                     cols->size() > 2 && (*cols)[2].integer ? (*cols)[2].value : 0};
      rows.push_back(std::move(out));
    }
  }
  // Stable, so copies of one row number keep the order of their pages.
  std::ranges::stable_sort(rows, {}, &ScannedRow::row);
  return rows;
}

}  // namespace kavra_ui::persist::detail
