// tree_order.cpp --- collecting a tree's holders in walk order
#include "engine/disk/tree_order.h"


namespace volcore {

namespace {

void visit(table_holder* t, std::vector<table_holder*>* tables, std::vector<partition_holder*>* parts,
           int depth) {
  // The walker never builds a cycle; the depth cap guards a hand-made tree.
  if (!t || depth > 4096) return;
  if (tables) tables->push_back(t);
  for (SlotEntry& e : t->slots)
    if (e.holder && e.holder->isPartition() && parts) parts->push_back(static_cast<partition_holder*>(e.holder));
  for (SlotEntry& e : t->slots)
    if (e.holder && e.holder->isTable()) visit(static_cast<table_holder*>(e.holder), tables, parts, depth + 1);
}

}  // namespace

std::vector<table_holder*> treeTables(holder* root) {
  std::vector<table_holder*> out;
  visit(asTable(root), &out, nullptr, 0);
  return out;
}

std::vector<partition_holder*> treePartitions(holder* root) {
  std::vector<partition_holder*> out;
  visit(asTable(root), nullptr, &out, 0);
  return out;
}

}  // namespace volcore
