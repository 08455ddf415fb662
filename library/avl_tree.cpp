// avl_tree.cpp --- the avl_tree_* adapter over libavl
//
// Notes:
// - Every libavl node carries an Entry that knows its tree, so the
//   parameterless compare callback can reach the caller's compare and
//   parameter. Searches build an Entry for the key on the stack.
// - libavl's header is C and names a parameter `new`; it is included first,
//   with that name renamed, before any C++ header.
#define new avl_new_node
extern "C" {
#include <avl.h>
}
#undef new

#include <cstdio>
#include <cstdlib>
#include <new>

#include "library/avl_tree.h"

struct avl_tree {
  avl_tree_t tree;
  avl_comparison_func* compare;
  void* param;
};

namespace {

struct Entry {
  avl_node_t node;
  void* item;
  const avl_tree* owner;
};

int CompareEntries(const void* a, const void* b) {
  const Entry* x = static_cast<const Entry*>(a);
  const Entry* y = static_cast<const Entry*>(b);
  return x->owner->compare(x->item, y->item, x->owner->param);
}

// Allocation failure ends the program, as the containers' users expect
// allocation never to fail.
void* Allocate(size_t bytes) {
  void* p = std::malloc(bytes);
  if (!p) {
    std::fputs("virtual memory exhausted\n", stderr);
    std::exit(EXIT_FAILURE);
  }
  return p;
}

Entry Key(const avl_tree* tree, const void* key) {
  Entry e{};
  e.item = const_cast<void*>(key);
  e.owner = tree;
  return e;
}

avl_node_t* Search(const avl_tree* tree, const void* key) {
  Entry k = Key(tree, key);
  return avl_search(&tree->tree, &k);
}

}  // namespace

avl_tree* avl_tree_create(avl_comparison_func* compare, void* param) {
  avl_tree* t = static_cast<avl_tree*>(Allocate(sizeof(avl_tree)));
  avl_init_tree(&t->tree, &CompareEntries, nullptr);
  t->compare = compare;
  t->param = param;
  return t;
}

void avl_tree_destroy(avl_tree* tree, avl_item_func* destroy) {
  if (!tree) return;
  avl_node_t* node = tree->tree.head;
  while (node) {
    avl_node_t* next = node->next;
    Entry* e = static_cast<Entry*>(node->item);
    if (destroy) destroy(e->item, tree->param);
    std::free(e);
    node = next;
  }
  std::free(tree);
}

void** avl_tree_probe(avl_tree* tree, void* item) {
  if (avl_node_t* found = Search(tree, item)) return &static_cast<Entry*>(found->item)->item;
  Entry* e = static_cast<Entry*>(Allocate(sizeof(Entry)));
  e->item = item;
  e->owner = tree;
  avl_init_node(&e->node, e);
  avl_insert_node(&tree->tree, &e->node);
  return &e->item;
}

void* avl_tree_find(const avl_tree* tree, const void* key) {
  avl_node_t* found = Search(tree, key);
  return found ? static_cast<Entry*>(found->item)->item : nullptr;
}

void* avl_tree_delete(avl_tree* tree, const void* key) {
  avl_node_t* found = Search(tree, key);
  if (!found) return nullptr;
  Entry* e = static_cast<Entry*>(found->item);
  void* item = e->item;
  avl_unlink_node(&tree->tree, found);
  std::free(e);
  return item;
}

void* avl_tree_next(const avl_tree* tree, const void* item) {
  avl_node_t* node = tree->tree.head;
  if (item) {
    Entry k = Key(tree, item);
    // -1: the key sorts before `node`, which is then its successor.
    int where = avl_search_closest(&tree->tree, &k, &node);
    if (node && where >= 0) node = node->next;
  }
  return node ? static_cast<Entry*>(node->item)->item : nullptr;
}

void* avl_tree_prev(const avl_tree* tree, const void* item) {
  avl_node_t* node = tree->tree.tail;
  if (item) {
    Entry k = Key(tree, item);
    // 1: the key sorts after `node`, which is then its predecessor.
    int where = avl_search_closest(&tree->tree, &k, &node);
    if (node && where <= 0) node = node->prev;
  }
  return node ? static_cast<Entry*>(node->item)->item : nullptr;
}

size_t avl_tree_count(const avl_tree* tree) { return avl_count(&tree->tree); }
