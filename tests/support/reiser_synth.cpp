// Lays out a ReiserFS 3.6 tree on an empty volume (see reiser_synth.h).
#include "tests/support/reiser_synth.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "tests/support/run.h"

namespace stvtest {
namespace {

// Builds a ReiserFS 3.6 tree in a volume image from the bottom up. synthesise_reiserfs() reads the
// superblock and block bitmaps, turns the entries into objects and the objects into keyed items,
// sorts these, packs them into leaves and stacks internal nodes until one root is left. File data
// is written while the items are made, so it lies before the leaves, and the leaves before the
// internal nodes. All steps share the bitmaps in memory through alloc(); these go back to the
// image only after the last node, and the superblock that names the new root goes last.
constexpr uint64_t kSuper = 65536;

// Copies in the host's byte order. ReiserFS stores its fields little-endian, so the helper needs a
// little-endian host.
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
uint16_t get16(const std::string& s, size_t at) {
  uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}
// The width on disk is the size of T, so callers name the type where the argument's own would
// differ: a plain 2 would write four bytes where put<uint16_t> writes two.
template <typename T>
void put(std::string& s, size_t at, T v) {
  std::memcpy(&s[at], &v, sizeof v);
}

// The r5 name hash; its bits 7 to 30 order the entries of a directory.
uint32_t r5(const std::string& name) {
  uint32_t a = 0;
  // The bytes count as signed: one above 0x7F adds a negative amount, as in ReiserFS's own r5, and
  // unsigned bytes would misplace non-ASCII names. The name "a" (97) gives (1552 + 6) * 11 =
  // 17138.
  for (signed char c : name) {
    a += static_cast<uint32_t>(static_cast<int32_t>(c) << 4);
    a += static_cast<uint32_t>(static_cast<int32_t>(c) >> 4);
    a *= 11;
  }
  return a;
}

// Clears the low seven bits, which hold the collision number: 17138 for "a" becomes 17024. A hash
// of 0 becomes 128, because offsets 1 and 2 belong to "." and "..".
uint32_t entry_offset(const std::string& name) {
  uint32_t h = r5(name) & 0x7FFFFF80u;
  return h ? h : 128;
}

struct Key {
  uint32_t dir = 0, obj = 0;
  uint64_t offset = 0;
  uint32_t type = 0;
  // The order of the whole tree: an object's items lie together, and its stat data, with offset
  // and type 0, comes before its contents.
  bool operator<(const Key& o) const {
    return std::tie(dir, obj, offset, type) < std::tie(o.dir, o.obj, o.offset, o.type);
  }
};

struct Item {
  Key key;
  std::string body;
  uint16_t count = 0;  // entry count or free space field
  bool old_key = false;  // 3.5 key (symbolic links keep their body in this format)
};

struct Object {
  Key key;  // offset and type 0
  ReiserEntry::Kind kind = ReiserEntry::Folder;
  Key parent;
  std::map<uint32_t, std::pair<std::string, Key>> entries;  // by offset
  std::string data;
  uint32_t links = 1, subdirs = 0, device = 0;
};

// A 3.6 key keeps the type in the top 4 bits of the offset word and the offset in the lower 60:
// offset 1 of type 2 is stored as 0x2000000000000001.
void put_key(std::string& s, size_t at, const Key& k) {
  put(s, at, k.dir);
  put(s, at + 4, k.obj);
  put<uint64_t>(s, at + 8, k.offset | (uint64_t{k.type} << 60));
}

}  // namespace

ReiserManifest synthesise_reiserfs(const Volume& v, const std::vector<ReiserEntry>& entries,
                                   const ReiserLayout& layout) {
  std::string sb = read_bytes(v.image, v.offset + kSuper, 4096);
  if (sb.compare(52, 9, "ReIsEr2Fs") != 0) throw FixtureError("synthesise_reiserfs: not a 3.6 volume");
  const uint32_t bs = get16(sb, 44);
  const uint32_t count = get32(sb, 0);
  const uint32_t bpb = bs * 8;
  // The journal's first block plus its length plus one block for the journal header; allocation
  // starts behind them.
  const uint32_t first_data = get32(sb, 12) + get32(sb, 20) + 1;
  const uint32_t old_root = get32(sb, 8);
  const uint32_t sb_block = kSuper / bs;
  auto block_at = [&](uint32_t b) { return v.offset + uint64_t{b} * bs; };

  // One bitmap block covers bs * 8 blocks, 32768 at 4 KiB. The first lies right after the
  // superblock (block 17), each later one at the start of the range it covers.
  std::vector<std::string> bitmaps;
  for (uint64_t base = 0; base < count; base += bpb)
    bitmaps.push_back(read_bytes(v.image, block_at(base ? uint32_t(base) : sb_block + 1), bs));
  auto used = [&](uint32_t b) { return (bitmaps[b / bpb][(b % bpb) / 8] >> (b % 8)) & 1; };
  auto mark = [&](uint32_t b, bool on) {
    char& c = bitmaps[b / bpb][(b % bpb) / 8];
    c = static_cast<char>(on ? (c | (1 << (b % 8))) : (c & ~(1 << (b % 8))));
  };
  // The empty root leaf is given up before anything is allocated, so its block can be used again
  // and is not counted as used at the end.
  mark(old_root, false);
  uint32_t cursor = first_data, since_gap = 0;
  ReiserManifest m;
  // Hands out free blocks in rising order and marks them at once. Multiples of bpb are passed over
  // because bitmaps live there.
  auto alloc = [&] {
    while (cursor < count && (cursor % bpb == 0 || used(cursor))) ++cursor;
    if (cursor >= count) throw FixtureError("synthesise_reiserfs: volume full");
    uint32_t b = cursor++;
    mark(b, true);
    m.end_of_used = std::max(m.end_of_used, b + 1);
    // With gap_every 3, three blocks are handed out and the cursor then steps over the next one.
    if (layout.gap_every && ++since_gap == layout.gap_every) {
      since_gap = 0;
      ++cursor;
    }
    return b;
  };

  // Objects and directory entries.
  std::vector<Object> objects(1);
  objects[0].key = {1, 2, 0, 0};
  objects[0].parent = {0, 1, 0, 0};
  objects[0].links = 3;
  std::map<std::string, size_t> by_path{{"", 0}};
  // Object ids are given in list order after the root's 2. The final value is also written to the
  // superblock as the first free id.
  uint32_t next_id = 3;
  auto add_entry = [&](Object& dir, const std::string& name, const Key& target) {
    uint32_t off = entry_offset(name);
    while (dir.entries.count(off)) ++off;  // generation number on a collision
    dir.entries[off] = {name, target};
  };
  for (const ReiserEntry& e : entries) {
    size_t slash = e.path.rfind('/');
    std::string parent_path = slash == std::string::npos ? "" : e.path.substr(0, slash);
    std::string name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
    auto p = by_path.find(parent_path);
    if (p == by_path.end()) throw FixtureError("synthesise_reiserfs: no folder " + parent_path);
    // A hard link makes no object, only another entry with the target's key. The target must have
    // been created by an earlier entry, or at() throws std::out_of_range; the link's own path is
    // not recorded and cannot serve as a target.
    if (e.kind == ReiserEntry::HardLink) {
      Object& target = objects.at(by_path.at(e.data));
      ++target.links;
      Key k = target.key;
      add_entry(objects[p->second], name, k);
      continue;
    }
    Object o;
    o.key = {objects[p->second].key.obj, next_id++, 0, 0};
    o.parent = objects[p->second].key;
    o.kind = e.kind;
    o.data = e.data;
    o.device = e.device;
    if (e.kind == ReiserEntry::Folder) {
      o.links = 2;
      ++objects[p->second].subdirs;
    }
    add_entry(objects[p->second], name, o.key);
    // The index is taken before push_back, so it is that of the object about to be added.
    by_path[e.path] = objects.size();
    objects.push_back(o);
  }

  // Items: stat data, directory items, tails and indirect items.
  std::vector<Item> items;
  // An indirect item of 256 pointers takes 1024 bytes and maps 1 MiB at 4 KiB blocks.
  const uint32_t max_ptrs = 256;
  for (Object& o : objects) {
    uint16_t mode = 0;
    uint64_t size = 0;
    uint32_t blocks = 0;
    switch (o.kind) {
      case ReiserEntry::Folder: {
        mode = 0x41ED;
        std::vector<std::pair<uint32_t, std::pair<std::string, Key>>> list;
        list.push_back({1, {".", o.key}});
        list.push_back({2, {"..", o.parent}});
        for (auto& [off, ent] : o.entries) list.push_back({off, ent});
        // Directory items of at most ~1 KiB each.
        for (size_t i = 0; i < list.size();) {
          // The limit is tested before an entry is added, so the last one may pass 1024, and each
          // item takes at least one entry.
          size_t j = i, bytes = 0;
          while (j < list.size() && bytes < 1024) bytes += 16 + (list[j++].second.first.size() + 7) / 8 * 8;
          Item it;
          it.key = {o.key.dir, o.key.obj, list[i].first, 3};
          it.count = static_cast<uint16_t>(j - i);
          it.body.assign(bytes, '\0');
          // Entry heads of 16 bytes grow from the front, names from the back. For "." and ".."
          // alone the body has 48 bytes, with the names at 40 and 32.
          size_t name_at = bytes;
          for (size_t k = i; k < j; ++k) {
            const std::string& nm = list[k].second.first;
            name_at -= (nm.size() + 7) / 8 * 8;
            size_t h = (k - i) * 16;
            put(it.body, h, list[k].first);
            put(it.body, h + 4, list[k].second.second.dir);
            put(it.body, h + 8, list[k].second.second.obj);
            put<uint16_t>(it.body, h + 12, static_cast<uint16_t>(name_at));
            put<uint16_t>(it.body, h + 14, 4);
            std::memcpy(&it.body[name_at], nm.data(), nm.size());
          }
          size += bytes;
          items.push_back(it);
          i = j;
        }
        blocks = static_cast<uint32_t>((size + 511) / 512);
        // Each subfolder's ".." refers to this folder and counts as a link, on top of the starting
        // 2 (3 for the root).
        o.links += o.subdirs;
        ++m.directories;
        break;
      }
      case ReiserEntry::File:
      case ReiserEntry::Symlink: {
        bool link = o.kind == ReiserEntry::Symlink;
        mode = link ? 0xA1FF : 0x81A4;
        size = o.data.size();
        if (link) ++m.symlinks;
        else {
          ++m.files;
          m.file_bytes += size;
          if (o.links > 1) m.extra_links += o.links - 1;
        }
        // An empty file has no body item; its stat data below is all it gets.
        if (o.data.empty()) break;
        if (link || o.data.size() <= layout.tail_limit) {
          Item it;
          it.key = {o.key.dir, o.key.obj, 1, 2};
          it.body = o.data;
          it.count = 0;
          if (link) {
            it.old_key = true;
            // Only the stored body is padded to 8 bytes; size was taken before and stays the
            // target's true length.
            it.body.resize((it.body.size() + 7) / 8 * 8, '\0');
          }
          items.push_back(it);
          blocks = bs / 512;
          break;
        }
        std::vector<uint32_t> ptrs;
        for (size_t at = 0; at < o.data.size(); at += bs) {
          std::string chunk = o.data.substr(at, bs);
          chunk.resize(bs, '\0');
          // The last chunk is filled up with zeros first, so a short tail of zeros becomes a hole
          // too. Pointer 0 marks it, and no block is allocated or counted.
          if (chunk.find_first_not_of('\0') == std::string::npos) {
            ptrs.push_back(0);
            continue;
          }
          uint32_t b = alloc();
          write_bytes(v.image, block_at(b), chunk);
          ptrs.push_back(b);
          ++m.data_blocks;
          blocks += bs / 512;
        }
        for (size_t i = 0; i < ptrs.size(); i += max_ptrs) {
          Item it;
          // Offsets in keys count bytes from 1, so the second item of a file starts at 1 + 256 *
          // 4096 = 1048577.
          it.key = {o.key.dir, o.key.obj, 1 + uint64_t{i} * bs, 1};
          size_t n = std::min<size_t>(max_ptrs, ptrs.size() - i);
          it.body.assign(n * 4, '\0');
          for (size_t k = 0; k < n; ++k) put(it.body, k * 4, ptrs[i + k]);
          items.push_back(it);
        }
        break;
      }
      case ReiserEntry::CharDevice: mode = 0x21A4; ++m.char_devices; break;
      case ReiserEntry::BlockDevice: mode = 0x61A4; ++m.block_devices; break;
      case ReiserEntry::Fifo: mode = 0x11A4; ++m.fifos; break;
      case ReiserEntry::Socket: mode = 0xC1ED; ++m.sockets; break;
      default: break;
    }
    Item st;
    st.key = o.key;
    st.count = 0xFFFF;
    st.body.assign(44, '\0');
    put(st.body, 0, mode);
    put(st.body, 4, o.links);
    put(st.body, 8, size);
    put<uint32_t>(st.body, 24, 1700000000);
    put<uint32_t>(st.body, 28, 1700000000);
    put<uint32_t>(st.body, 32, 1700000000);
    put(st.body, 36, blocks);
    put(st.body, 40, o.device);
    items.push_back(st);
  }
  // Leaves are cut from this list in sequence, so it must be in key order before packing; stat
  // data was appended after the contents it precedes.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });

  // Leaves, then internal levels up to one root.
  struct Node {
    uint32_t block;
    Key first;
    uint32_t used_bytes;
  };
  std::vector<Node> level;
  for (size_t i = 0; i < items.size();) {
    size_t j = i, bytes = 0;
    // Two items of one object and kind that meet in a leaf would have to be
    // one item: such a pair starts a new leaf.
    auto mergeable = [&](size_t a) {
      const Key &x = items[a - 1].key, &y = items[a].key;
      return x.dir == y.dir && x.obj == y.obj && x.type == y.type && x.type != 0;
    };
    // Block head and item head take 24 bytes each, so a body must not exceed bs - 48 (4048 at 4
    // KiB) to fit a leaf. The test j == i comes first, which lets a leaf begin with an item that
    // could not follow its neighbour.
    while (j < items.size() && bytes + 24 + items[j].body.size() <= bs - 24 &&
           (!layout.leaf_items || j - i < layout.leaf_items) && (j == i || !mergeable(j)))
      bytes += 24 + items[j++].body.size();
    std::string leaf(bs, '\0');
    put<uint16_t>(leaf, 0, 1);
    put<uint16_t>(leaf, 2, static_cast<uint16_t>(j - i));
    put<uint16_t>(leaf, 4, static_cast<uint16_t>(bs - 24 - bytes));
    // Item heads run forward from byte 24 and bodies backward from the block's end: a first body
    // of 44 bytes starts at 4052.
    size_t body_at = bs;
    for (size_t k = i; k < j; ++k) {
      size_t h = 24 + (k - i) * 24;
      body_at -= items[k].body.size();
      if (items[k].old_key) {
        put(leaf, h, items[k].key.dir);
        put(leaf, h + 4, items[k].key.obj);
        put(leaf, h + 8, static_cast<uint32_t>(items[k].key.offset));
        put<uint32_t>(leaf, h + 12, 0xFFFFFFFF);  // direct item
      } else {
        put_key(leaf, h, items[k].key);
      }
      put<uint16_t>(leaf, h + 16, items[k].count);
      put<uint16_t>(leaf, h + 18, static_cast<uint16_t>(items[k].body.size()));
      put<uint16_t>(leaf, h + 20, static_cast<uint16_t>(body_at));
      put<uint16_t>(leaf, h + 22, items[k].old_key ? 0 : 1);
      std::memcpy(&leaf[body_at], items[k].body.data(), items[k].body.size());
    }
    uint32_t b = alloc();
    write_bytes(v.image, block_at(b), leaf);
    level.push_back({b, items[i].key, static_cast<uint32_t>(bytes)});
    i = j;
  }
  m.height = 1;
  m.nodes = static_cast<uint32_t>(level.size());
  // n children need (n - 1) * 16 bytes of keys and n * 8 of pointers. At 4 KiB that gives 170
  // children: 4064 of 4072 bytes. A given node_children must be at least 2, or the levels would
  // not shrink.
  const uint32_t fan = layout.node_children ? layout.node_children : (bs - 32) / 24 + 1;
  while (level.size() > 1) {
    std::vector<Node> up;
    for (size_t i = 0; i < level.size(); i += fan) {
      size_t n = std::min<size_t>(fan, level.size() - i);
      std::string node(bs, '\0');
      uint32_t keys = static_cast<uint32_t>(n - 1);
      uint32_t used_bytes = keys * 16 + static_cast<uint32_t>(n) * 8;
      put<uint16_t>(node, 0, static_cast<uint16_t>(m.height + 1));
      put<uint16_t>(node, 2, static_cast<uint16_t>(keys));
      put<uint16_t>(node, 4, static_cast<uint16_t>(bs - 24 - used_bytes));
      // A node has one key fewer than children: each key is the smallest under the child to its
      // right. The first child's key is passed up with the node instead.
      for (size_t k = 1; k < n; ++k) put_key(node, 24 + (k - 1) * 16, level[i + k].first);
      for (size_t k = 0; k < n; ++k) {
        size_t c = 24 + keys * 16 + k * 8;
        put(node, c, level[i + k].block);
        put<uint16_t>(node, c + 4, static_cast<uint16_t>(level[i + k].used_bytes));
      }
      uint32_t b = alloc();
      write_bytes(v.image, block_at(b), node);
      up.push_back({b, level[i].first, used_bytes});
    }
    // Five leaves with two children per node give levels of 5, 3, 2 and 1 nodes: height 4, 11
    // nodes.
    ++m.height;
    m.nodes += static_cast<uint32_t>(up.size());
    level = up;
  }
  m.root = level[0].block;

  uint32_t free_blocks = 0;
  for (uint32_t b = 0; b < count; ++b) free_blocks += !used(b);
  for (size_t g = 0; g < bitmaps.size(); ++g)
    write_bytes(v.image, block_at(g ? uint32_t(g * bpb) : sb_block + 1), bitmaps[g]);
  put(sb, 4, free_blocks);
  put(sb, 8, m.root);
  put<uint16_t>(sb, 48, 2);
  // The superblock holds the root's level plus one, so a lone root leaf is stored as 2.
  put<uint16_t>(sb, 68, static_cast<uint16_t>(m.height + 1));
  // The object id map, two entries long: ids from 1 up to but not including next_id are in use.
  put<uint32_t>(sb, 204, 1);
  put<uint32_t>(sb, 208, next_id);
  write_bytes(v.image, v.offset + kSuper, sb);
  return m;
}

}  // namespace stvtest
