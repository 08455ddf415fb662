// avl_tree.h --- avl_tree_*: ordered containers over Debian's threaded libavl
//
// libavl's compare callback takes no user parameter and it has no probe; this
// adapter adds both. Items are caller pointers, never copied or freed here
// except through the destroy callback. Not thread-safe.
#pragma once

#include <cstddef>

// Negative, zero or positive as a sorts before, with or after b.
typedef int avl_comparison_func(const void* a, const void* b, void* param);
// Called once for each item by avl_tree_destroy.
typedef void avl_item_func(void* item, void* param);

struct avl_tree;

// A new empty tree ordered by `compare`, which receives `param` on every call.
avl_tree* avl_tree_create(avl_comparison_func* compare, void* param);
// Calls `destroy` (when not null) for each item in order, then frees the tree.
void avl_tree_destroy(avl_tree* tree, avl_item_func* destroy);
// Inserts `item` unless an equal item is present; answers the slot of the
// item in the tree (the new one or the equal one already there). The slot
// stays valid until that item is deleted; the caller may replace the pointer
// in it by an equal item.
void** avl_tree_probe(avl_tree* tree, void* item);
// The item equal to `key`, or null.
void* avl_tree_find(const avl_tree* tree, const void* key);
// Removes the item equal to `key` and answers it; null when absent.
void* avl_tree_delete(avl_tree* tree, const void* key);
// The in-order neighbour after (before) `item`, which need not be in the
// tree; a null item gives the first (last) item; null past either end.
void* avl_tree_next(const avl_tree* tree, const void* item);
void* avl_tree_prev(const avl_tree* tree, const void* item);
size_t avl_tree_count(const avl_tree* tree);
