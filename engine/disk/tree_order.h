// tree_order.h --- the tables and partitions of a disk's tree in walk order
#pragma once

#include <vector>

#include "engine/disk/holder.h"

namespace volcore {

// Walk order: a table's non-extended entries first, then its links, each
// link's subtree before the next link. Null root: empty lists.
std::vector<table_holder*> treeTables(holder* root);
std::vector<partition_holder*> treePartitions(holder* root);

}  // namespace volcore
